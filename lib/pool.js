// A small pool of worker threads, started on demand and reused. An idle
// worker is unref'd, so a pool with nothing to do never keeps the process
// alive; a busy one is ref'd until its task settles.
//
// A worker that is lost costs only its own task, and not even that when the
// worker never took the task: each worker acknowledges every message on
// receipt, before the worker file's own code sees it, so a worker that died
// before it could have started a task (while idle, or while loading) is told
// apart from one that died during it. The first kind of task is tried once
// more on a fresh worker; the second fails with the worker's error.
'use strict';

const path = require('node:path');
const { Worker } = require('node:worker_threads');

// What a worker sends back on receipt of a task; no reply of the worker
// file's own is taken for it unless it is this very string.
const ACK = 'quorvel-stl pool: task received';

// Every worker runs this first: the acknowledgement is the first 'message'
// listener, so it is sent before the file's own listeners run the task,
// which may be synchronous and end in process.exit(). A worker file must
// therefore attach its listener while it loads, as lib/worker.js does.
const hostSource = (file) => [
  "'use strict';",
  "const { parentPort } = require('node:worker_threads');",
  `parentPort.on('message', () => parentPort.postMessage(${JSON.stringify(ACK)}));`,
  `require(${JSON.stringify(file)});`,
].join('\n');

const stopped = (code) => new Error(`quorvel-stl: a worker thread stopped unexpectedly (exit code ${code})`);

class WorkerPool {
  // options: size (at most this many workers), workerData (for each worker),
  // workerOptions (other options of new Worker, such as resourceLimits).
  constructor(file, { size, workerData, workerOptions } = {}) {
    this.file = path.resolve(file);
    this.size = Math.max(1, size | 0);
    this.workerData = workerData;
    this.workerOptions = workerOptions;
    this.source = hostSource(this.file);
    this.idle = [];
    this.busy = new Map(); // worker -> task
    this.queue = [];
    this.started = 0; // workers ever started, for tests and diagnostics
    this.retried = 0; // tasks tried again after a worker never took them
  }

  // Resolves with the worker's reply to `message`; `transfer` lists the
  // ArrayBuffers that move to the worker instead of being copied. A task
  // that moves buffers is never tried twice: they left with the first try.
  run(message, transfer = []) {
    return new Promise((resolve, reject) => {
      this.queue.push({ message, transfer, resolve, reject, tries: 0, received: false });
      this.dispatch();
    });
  }

  // The threadIds of the live workers, oldest first.
  get threadIds() {
    return this.workers.map((w) => w.threadId);
  }

  get workers() {
    return [...this.idle, ...this.busy.keys()].sort((a, b) => a.threadId - b.threadId);
  }

  // Never throws: it runs from the workers' event handlers too, where a
  // throw would end the process. Whatever goes wrong settles the one task
  // it concerns, and nothing that failed stays queued.
  dispatch() {
    while (this.queue.length > 0) {
      const retry = this.queue[0].tries > 0;
      // A task tried before gets a worker known to be alive: a fresh one.
      let worker = retry ? undefined : this.idle.pop();
      if (!worker) {
        if (this.busy.size >= this.size) return;
        if (this.busy.size + this.idle.length >= this.size) this.idle.shift().terminate();
      }
      const task = this.queue.shift();
      if (!worker) {
        try {
          worker = this.spawn();
        } catch (err) {
          task.reject(err);
          continue;
        }
      }
      this.post(worker, task);
    }
  }

  post(worker, task) {
    task.tries++;
    task.received = false;
    this.busy.set(worker, task);
    worker.ref();
    try {
      worker.postMessage(task.message, task.transfer);
    } catch (err) {
      // The message could not be cloned: the worker never saw it.
      this.busy.delete(worker);
      worker.unref();
      this.idle.push(worker);
      task.reject(err);
    }
  }

  spawn() {
    const worker = new Worker(this.source, { ...this.workerOptions, eval: true, workerData: this.workerData });
    this.started++;
    worker.unref();
    let failure = null;
    worker.on('message', (reply) => {
      const task = this.busy.get(worker);
      if (!task) return;
      if (reply === ACK && !task.received) task.received = true;
      else this.settle(worker, task.resolve, reply);
    });
    worker.on('messageerror', (err) => {
      const task = this.busy.get(worker);
      if (task) this.settle(worker, task.reject, err);
    });
    // 'error' can come before messages the worker sent ahead of it; 'exit'
    // comes after all of them, so whether the task was received is known
    // only then.
    worker.on('error', (err) => {
      failure = failure || err;
    });
    worker.on('exit', (code) => this.retire(worker, failure || stopped(code)));
    return worker;
  }

  settle(worker, fn, value) {
    this.busy.delete(worker);
    worker.unref();
    this.idle.push(worker);
    fn(value);
    this.dispatch();
  }

  retire(worker, err) {
    const task = this.busy.get(worker);
    this.busy.delete(worker);
    const i = this.idle.indexOf(worker);
    if (i >= 0) this.idle.splice(i, 1);
    if (task) {
      if (!task.received && task.tries < 2 && task.transfer.length === 0) {
        this.retried++;
        this.queue.unshift(task);
      } else {
        task.reject(err);
      }
    }
    this.dispatch();
  }
}

module.exports = { WorkerPool };
