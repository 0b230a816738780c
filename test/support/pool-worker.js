// A worker for the pool's tests that fails on request. Each message is
// { do, value }: 'echo' replies, 'exit' and 'throw' die while on the task,
// 'reply-then-exit' replies and dies before the next task can reach it.
'use strict';

const { parentPort, threadId } = require('node:worker_threads');

parentPort.on('message', ({ do: what, value }) => {
  if (what === 'exit') process.exit(7);
  if (what === 'throw') throw new RangeError('thrown on the task');
  parentPort.postMessage({ value, threadId });
  if (what === 'reply-then-exit') process.exit(0);
});
