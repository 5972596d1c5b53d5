// The worker client: one run at a time in the assembler's thread, and at
// most one request waiting behind it (a newer request replaces the waiting
// one). A worker that dies is started again; its run ends as failed.
export class Runner {
  constructor(onResult, onBusy, onLimits) {
    this.onResult = onResult;
    this.onBusy = onBusy;
    this.onLimits = onLimits;
    this.nextId = 1;
    this.inflight = null;
    this.pending = null;
    this.start();
  }

  start() {
    this.worker = new Worker('worker.js');
    this.worker.onmessage = (e) => (e.data.limits ? this.onLimits(e.data) : this.finished(e.data));
    this.worker.postMessage({ limits: true });
    this.worker.onerror = (e) => {
      e.preventDefault();
      const req = this.inflight;
      this.worker.terminate();
      this.start();
      this.inflight = null;
      if (req) this.finished({ id: req.id, failed: e.message || 'the assembler could not be started' });
    };
  }

  get busy() {
    return !!this.inflight || !!this.pending;
  }

  // req: { name, source, template, definitions, depth (a number), formats }.
  run(req) {
    req.id = this.nextId++;
    if (this.inflight) this.pending = req;
    else this.send(req);
  }

  send(req) {
    this.inflight = req;
    req.started = performance.now();
    // The worker gets copies: the request keeps its bytes for the downloads.
    const msg = {
      id: req.id, name: req.name, definitions: req.definitions, depth: req.depth, formats: req.formats,
      source: req.source.slice().buffer, template: req.template ? req.template.slice().buffer : null,
    };
    this.worker.postMessage(msg, msg.template ? [msg.source, msg.template] : [msg.source]);
    this.onBusy();
  }

  finished(reply) {
    const req = this.inflight && this.inflight.id === reply.id ? this.inflight : null;
    this.inflight = null;
    if (this.pending) {
      const p = this.pending;
      this.pending = null;
      this.send(p);
    }
    if (req) this.onResult({ req, ...reply, roundTrip: performance.now() - req.started });
    this.onBusy();
  }
}
