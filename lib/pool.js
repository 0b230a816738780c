// A small pool of worker threads, started on demand and reused. An idle
// worker is unref'd, so a pool with nothing to do never keeps the process
// alive; a busy one is ref'd until its task settles.
'use strict';

const { Worker } = require('node:worker_threads');

class WorkerPool {
  constructor(file, { size, workerData } = {}) {
    this.file = file;
    this.size = Math.max(1, size | 0);
    this.workerData = workerData;
    this.idle = [];
    this.busy = new Map(); // worker -> task
    this.queue = [];
    this.started = 0; // workers ever started, for tests and diagnostics
  }

  // Resolves with the worker's reply to `message`; `transfer` lists the
  // ArrayBuffers that move to the worker instead of being copied.
  run(message, transfer = []) {
    return new Promise((resolve, reject) => {
      this.queue.push({ message, transfer, resolve, reject });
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

  dispatch() {
    while (this.queue.length > 0) {
      let worker = this.idle.pop();
      if (!worker) {
        if (this.busy.size >= this.size) return;
        worker = this.spawn();
      }
      const task = this.queue.shift();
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
  }

  spawn() {
    const worker = new Worker(this.file, { workerData: this.workerData });
    this.started++;
    worker.unref();
    worker.on('message', (reply) => {
      const task = this.busy.get(worker);
      if (task) this.settle(worker, task.resolve, reply);
    });
    worker.on('messageerror', (err) => {
      const task = this.busy.get(worker);
      if (task) this.settle(worker, task.reject, err);
    });
    // A worker that dies takes only its own task with it; the next task
    // gets a fresh worker.
    worker.on('error', (err) => this.retire(worker, err));
    worker.on('exit', (code) => {
      this.retire(worker, new Error(`quorvel-stl: a worker thread stopped unexpectedly (exit code ${code})`));
    });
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
    if (task) task.reject(err);
    this.dispatch();
  }
}

module.exports = { WorkerPool };
