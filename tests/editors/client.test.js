// The thin client of the VS Code extension (extension.js), loaded with
// stand-ins for the vscode module and vscode-languageclient: it starts the
// server named by orvik.server.path over stdio for ORVIK documents, starts it
// anew on its restart command and when its settings change, survives a
// server that cannot be started, and its build task runs the assembler with
// the problem matcher $orvik.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const Module = require('node:module');
const path = require('node:path');
const S = require('./support.js');

function fakes(settings, { startFails = false, editor = null } = {}) {
  const seen = { clients: [], warnings: [], providers: {}, commands: {}, configListeners: [] };
  class LanguageClient {
    constructor(id, name, server, client) {
      Object.assign(this, { id, name, server, client, started: false, stopped: false });
      seen.clients.push(this);
    }
    async start() {
      if (startFails) throw new Error('spawn orvik-lsp ENOENT');
      this.started = true;
    }
    async stop() {
      this.stopped = true;
    }
  }
  class ProcessExecution {
    constructor(process, args, options) {
      Object.assign(this, { process, args, options });
    }
  }
  class Task {
    constructor(definition, scope, name, source, execution, problemMatchers) {
      Object.assign(this, { definition, scope, name, source, execution, problemMatchers });
    }
  }
  const folder = { uri: { fsPath: '/work space/proj' }, name: 'proj' };
  const vscode = {
    workspace: {
      getConfiguration: () => ({ get: (key, fallback) => (key in settings ? settings[key] : fallback) }),
      getWorkspaceFolder: () => folder,
      asRelativePath: (uri) => path.relative(folder.uri.fsPath, uri.fsPath),
      onDidChangeConfiguration: (listener) => (seen.configListeners.push(listener), { dispose() {} }),
    },
    commands: {
      registerCommand: (name, run) => ((seen.commands[name] = run), { dispose() {} }),
    },
    window: {
      activeTextEditor: editor,
      showWarningMessage: (text) => seen.warnings.push(text),
    },
    tasks: { registerTaskProvider: (type, provider) => ((seen.providers[type] = provider), { dispose() {} }) },
    ProcessExecution,
    Task,
    TaskGroup: { Build: 'build' },
  };
  const client = { LanguageClient };
  return { vscode, client, seen, folder };
}

// extension.js, fresh, with the stand-ins in place of its two imports.
function loadExtension(f) {
  const file = path.join(S.root, 'editors', 'vscode', 'extension.js');
  const load = Module._load;
  Module._load = function (request, parent, isMain) {
    if (request === 'vscode') return f.vscode;
    if (request === 'vscode-languageclient/node') return f.client;
    return load.call(this, request, parent, isMain);
  };
  try {
    delete require.cache[require.resolve(file)];
    return require(file);
  } finally {
    Module._load = load;
  }
}

const context = () => ({ subscriptions: [] });

test('starts the server named by orvik.server.path over stdio for ORVIK documents', async () => {
  const f = fakes({ 'server.path': '/opt/orvik/bin/orvik-lsp' });
  const ext = loadExtension(f);
  await ext.activate(context());
  assert.equal(f.seen.clients.length, 1);
  const c = f.seen.clients[0];
  // Over stdio without arguments: a transport would add --stdio.
  assert.deepEqual(c.server, { command: '/opt/orvik/bin/orvik-lsp', args: [] });
  assert.deepEqual(c.client.documentSelector.map((d) => d.language), ['orvik', 'orvik']);
  assert.ok(c.started);
  await ext.deactivate();
  assert.ok(c.stopped);
});

test('the server is orvik-lsp on PATH by default, and can be switched off', async () => {
  const f = fakes({});
  await loadExtension(f).activate(context());
  assert.equal(f.seen.clients[0].server.command, 'orvik-lsp');
  const off = fakes({ 'server.enable': false });
  await loadExtension(off).activate(context());
  assert.equal(off.seen.clients.length, 0);
  assert.ok(off.seen.providers.orvik, 'the build task is there without the server');
});

test('the restart command and a change of the server settings start the server anew', async () => {
  const settings = { 'server.path': '/a/orvik-lsp' };
  const f = fakes(settings);
  await loadExtension(f).activate(context());
  await f.seen.commands['orvik.restartServer']();
  assert.equal(f.seen.clients.length, 2);
  assert.ok(f.seen.clients[0].stopped && f.seen.clients[1].started);
  const change = (section) => ({ affectsConfiguration: (s) => section.startsWith(s) });
  settings['server.path'] = '/b/orvik-lsp';
  await f.seen.configListeners[0](change('orvik.server.path'));
  assert.equal(f.seen.clients.length, 3);
  assert.ok(f.seen.clients[1].stopped);
  assert.equal(f.seen.clients[2].server.command, '/b/orvik-lsp');
  // Another setting changes nothing; switching the server off stops it.
  await f.seen.configListeners[0](change('orvik.assembler.path'));
  assert.equal(f.seen.clients.length, 3);
  settings['server.enable'] = false;
  await f.seen.configListeners[0](change('orvik.server.enable'));
  assert.equal(f.seen.clients.length, 3);
  assert.ok(f.seen.clients[2].stopped);
});

test('a server that cannot be started gives a warning, not a failed activation', async () => {
  const f = fakes({ 'server.path': 'no-such-server' }, { startFails: true });
  await loadExtension(f).activate(context());
  assert.equal(f.seen.warnings.length, 1);
  assert.match(f.seen.warnings[0], /'no-such-server' could not be started .*ENOENT/);
});

test('the build task assembles the file in the editor from its folder with $orvik', async () => {
  const editor = { document: { languageId: 'orvik', uri: { fsPath: '/work space/proj/src/my prog.mac' } } };
  const f = fakes({ 'assembler.path': '/opt/orvik/bin/orvik' }, { editor });
  await loadExtension(f).activate(context());
  const [task] = f.seen.providers.orvik.provideTasks();
  assert.equal(task.execution.process, '/opt/orvik/bin/orvik');
  assert.deepEqual(task.execution.args, ['--', 'src/my prog.mac']);
  assert.deepEqual(task.execution.options, { cwd: '/work space/proj' });
  assert.deepEqual(task.problemMatchers, ['$orvik']);
  assert.equal(task.group, 'build');
  // A task of tasks.json: its options come before the file.
  const resolved = f.seen.providers.orvik.resolveTask({
    definition: { type: 'orvik', file: 'blink.mac', args: ['--format=mif'] },
    scope: f.folder,
  });
  assert.deepEqual(resolved.execution.args, ['--format=mif', '--', 'blink.mac']);
  // No ORVIK source in the editor: no task.
  const other = fakes({}, { editor: { document: { languageId: 'plaintext', uri: { fsPath: '/x.txt' } } } });
  await loadExtension(other).activate(context());
  assert.deepEqual(other.seen.providers.orvik.provideTasks(), []);
});
