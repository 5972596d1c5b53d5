// The ORVIK extension: starts the language server orvik-lsp for ORVIK
// sources (again on the command "ORVIK: Restart the language server", and
// whenever its settings change), and offers a build task that runs the
// assembler with the problem matcher $orvik. Highlighting, snippets and the
// problem matcher itself are declared in package.json. The package ships
// this file bundled with the language client into dist/extension.js.
'use strict';

const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

// The server speaks over its standard input and output. No transport is
// named: with one, the client would add an argument --stdio that orvik-lsp
// does not take.
function serverOptions(config) {
  const command = config.get('server.path') || 'orvik-lsp';
  return { command, args: [] };
}

function clientOptions() {
  return {
    documentSelector: [
      { scheme: 'file', language: 'orvik' },
      { scheme: 'untitled', language: 'orvik' },
    ],
    outputChannelName: 'ORVIK language server',
  };
}

// The task that assembles one file from its workspace folder, so that the
// file names of the diagnostics are relative to it.
function assembleTask(definition, folder, config) {
  const orvik = config.get('assembler.path') || 'orvik';
  const args = [...(definition.args || []), '--', definition.file];
  const execution = new vscode.ProcessExecution(orvik, args, { cwd: folder.uri.fsPath });
  const task = new vscode.Task(definition, folder, `assemble ${definition.file}`, 'orvik', execution, ['$orvik']);
  task.group = vscode.TaskGroup.Build;
  return task;
}

function taskProvider() {
  return {
    provideTasks() {
      const editor = vscode.window.activeTextEditor;
      if (!editor || editor.document.languageId !== 'orvik') return [];
      const folder = vscode.workspace.getWorkspaceFolder(editor.document.uri);
      if (!folder) return [];
      const file = vscode.workspace.asRelativePath(editor.document.uri, false);
      const config = vscode.workspace.getConfiguration('orvik', editor.document.uri);
      return [assembleTask({ type: 'orvik', file }, folder, config)];
    },
    resolveTask(task) {
      const definition = task.definition;
      if (!definition.file || typeof task.scope !== 'object') return undefined;
      return assembleTask(definition, task.scope, vscode.workspace.getConfiguration('orvik', task.scope.uri));
    },
  };
}

// Starts the server as the settings say now: a running one is stopped
// first; none is started when orvik.server.enable is off.
async function startServer() {
  await stopServer();
  const config = vscode.workspace.getConfiguration('orvik');
  if (!config.get('server.enable', true)) return;
  const options = serverOptions(config);
  const started = new LanguageClient('orvik', 'ORVIK language server', options, clientOptions());
  client = started;
  try {
    await started.start();
  } catch (err) {
    if (client === started) client = undefined;
    vscode.window.showWarningMessage(
      `ORVIK: the language server '${options.command}' could not be started ` +
        `(${err && err.message ? err.message : err}). Set orvik.server.path, or install orvik-lsp on PATH.`,
    );
  }
}

async function stopServer() {
  const running = client;
  client = undefined;
  if (!running) return;
  try {
    await running.stop();
  } catch {
    // A server that died or never came up has nothing left to stop.
  }
}

async function activate(context) {
  context.subscriptions.push(vscode.tasks.registerTaskProvider('orvik', taskProvider()));
  context.subscriptions.push(vscode.commands.registerCommand('orvik.restartServer', startServer));
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration('orvik.server')) return startServer();
      return undefined;
    }),
  );
  await startServer();
}

async function deactivate() {
  await stopServer();
}

module.exports = { activate, deactivate };
