// The worker pool when things go wrong: a worker file that cannot load, a
// Worker that cannot be made (also from the pool's own event handlers), a
// worker that dies between tasks and one that dies on a task. Each costs at
// most its own task, nothing stays queued and nothing escapes as an uncaught
// exception. Then the async calls' params: refused with the sync message.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const api = require('..');
const { WorkerPool } = require('../lib/pool');
const { gradientPng } = require('./support/png');

const WORKER = path.join(__dirname, 'support', 'pool-worker.js');
const BROKEN = path.join(__dirname, 'support', 'pool-worker-broken.js');
const PICTURE = gradientPng(16, 8);

const uncaught = [];
const onUncaught = (err) => uncaught.push(err);
before(() => process.on('uncaughtException', onUncaught));
after(() => process.off('uncaughtException', onUncaught));

const task = (what, value = what) => ({ do: what, value });

// What became of each task: its value, or 'rejected: ' and the message.
async function outcomes(pending) {
  const settled = await Promise.allSettled(pending);
  return settled.map((s) => (s.status === 'fulfilled' ? s.value.value : `rejected: ${s.reason.message}`));
}

describe('a pool whose workers fail', () => {
  const cases = [
    {
      name: 'the worker file throws while it loads: each task is tried twice, then fails',
      pool: () => new WorkerPool(BROKEN, { size: 2 }),
      tasks: [task('echo', 1), task('echo', 2), task('echo', 3)],
      expected: Array(3).fill('rejected: this worker file is broken'),
      started: 6,
      retried: 3,
    },
    {
      name: 'the worker file is not there: each task is tried twice, then fails',
      pool: () => new WorkerPool(path.join(__dirname, 'support', 'no-such-worker.js'), { size: 1 }),
      tasks: [task('echo', 1), task('echo', 2)],
      expected: Array(2).fill(/^rejected: Cannot find module /),
      started: 4,
      retried: 2,
    },
    {
      name: 'a task that moves buffers is not tried again after a lost worker',
      pool: () => new WorkerPool(BROKEN, { size: 1 }),
      run: (pool) => [pool.run(task('echo'), [new ArrayBuffer(8)])],
      expected: ['rejected: this worker file is broken'],
      started: 1,
      retried: 0,
    },
    {
      name: 'new Worker throws: each task fails with its error, none is left queued',
      pool: () => new WorkerPool(WORKER, { size: 2, workerOptions: { execArgv: ['--no-such-flag'] } }),
      tasks: [task('echo', 1), task('echo', 2), task('echo', 3)],
      expected: Array(3).fill('rejected: Initiated Worker with invalid execArgv flags: --no-such-flag'),
      started: 0,
      retried: 0,
    },
    {
      // The first worker starts; the next new Worker throws from the pool's
      // 'exit' handler, which starts the next task.
      name: 'new Worker throws after a worker died: the next task fails, the process goes on',
      pool: () => {
        let made = 0;
        const workerOptions = {
          get execArgv() {
            return made++ === 0 ? [] : ['--no-such-flag'];
          },
        };
        return new WorkerPool(WORKER, { size: 1, workerOptions });
      },
      tasks: [task('exit'), task('echo')],
      expected: ['rejected: quorvel-stl: a worker thread stopped unexpectedly (exit code 7)', 'rejected: Initiated Worker with invalid execArgv flags: --no-such-flag'],
      started: 1,
      retried: 0,
    },
    {
      // Each worker replies and exits at once: the next task is posted to
      // it before its 'exit' is seen, is never taken, and goes to a new one.
      name: 'a worker dies between tasks: the task sent to it runs on a fresh worker',
      pool: () => new WorkerPool(WORKER, { size: 1 }),
      tasks: [task('reply-then-exit', 1), task('reply-then-exit', 2), task('reply-then-exit', 3)],
      expected: [1, 2, 3],
      started: 3,
      retried: 2,
    },
    {
      name: 'a worker exits on a task: that task fails, untried again; the others run',
      pool: () => new WorkerPool(WORKER, { size: 1 }),
      tasks: [task('exit'), task('echo', 'a'), task('echo', 'b')],
      expected: ['rejected: quorvel-stl: a worker thread stopped unexpectedly (exit code 7)', 'a', 'b'],
      started: 2,
      retried: 0,
    },
    {
      name: 'a worker throws on a task: that task fails with the error; the others run',
      pool: () => new WorkerPool(WORKER, { size: 1 }),
      tasks: [task('echo', 'a'), task('throw'), task('echo', 'b')],
      expected: ['a', 'rejected: thrown on the task', 'b'],
      started: 2,
      retried: 0,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const pool = c.pool();
      const before = uncaught.length;
      const pending = c.run ? c.run(pool) : c.tasks.map((t) => pool.run(t));
      const got = await outcomes(pending);
      assert.equal(got.length, c.expected.length);
      c.expected.forEach((e, i) => (e instanceof RegExp ? assert.match(got[i], e) : assert.deepEqual(got[i], e)));
      assert.deepEqual([pool.started, pool.retried], [c.started, c.retried], 'workers started, tasks retried');
      assert.equal(pool.queue.length, 0, 'tasks left queued');
      assert.equal(pool.busy.size, 0, 'tasks left on a worker');
      // Give late 'exit' events their turn: they too must leave it clean.
      await new Promise((resolve) => setTimeout(resolve, 50));
      assert.equal(pool.queue.length, 0);
      assert.deepEqual(uncaught.slice(before), []);
    });
  }

  test('after losing workers the pool serves again, never above its size', async () => {
    const pool = new WorkerPool(WORKER, { size: 2 });
    await outcomes([pool.run(task('exit')), pool.run(task('throw')), pool.run(task('reply-then-exit'))]);
    const replies = await Promise.all([1, 2, 3, 4].map((n) => pool.run(task('echo', n))));
    assert.deepEqual(replies.map((r) => r.value), [1, 2, 3, 4]);
    assert.ok(pool.threadIds.length <= 2, String(pool.threadIds));
    assert.equal(pool.queue.length, 0);
  });
});

// Each worker keeps the memory its last job freed, for its next one: work
// that comes one job at a time goes to the worker that finished last, so
// that one warm worker serves it instead of every worker in turn.
test('a job goes to the idle worker that finished last', async () => {
  const pool = new WorkerPool(WORKER, { size: 4 });
  const finished = [];
  await Promise.all([1, 2, 3].map((n) => pool.run(task('echo', n)).then((r) => finished.push(r.threadId))));
  const seen = [];
  for (let n = 0; n < 5; n++) seen.push((await pool.run(task('echo', n))).threadId);
  assert.deepEqual(seen, Array(5).fill(finished[2]));
  assert.equal(pool.started, 3);
});

describe('the async calls refuse params with the sync call\'s message', () => {
  const getter = (key, get) => Object.defineProperty({}, key, { enumerable: true, get });
  const cases = [
    ['a getter that throws', getter('diameter', () => { throw new Error('no'); })],
    ['a getter that throws a non-error', getter('thicknessMin', () => { throw 42; })],
    ['a getter that returns a function', getter('xShift', () => () => 0)],
    ['a function', { diameter: () => 80 }],
    ['a symbol', { diameter: Symbol('80') }],
    ['a BigInt', { cylinderHeight: 5n }],
    ['a WeakMap', { diameter: new WeakMap() }],
    ['an object that converts to a number', { diameter: { valueOf: () => 80 } }],
    ['a SharedArrayBuffer', { ledgeOuter: new SharedArrayBuffer(4) }],
    ['a bad value on the prototype', Object.create({ diameter: 'x' })],
    ['a proxy whose get throws', new Proxy({ diameter: 80 }, { get() { throw new Error('get'); } })],
    ['a proxy whose has throws', new Proxy({ diameter: 'x' }, { has() { throw new Error('has'); } })],
    ['a function with a bad key', Object.assign(() => {}, { flattenBottom: 'yes' })],
    ['a bad key after a throwing getter', Object.assign(getter('diameter', () => { throw new Error('no'); }), { xShift: 'x' })],
  ];
  const outcome = (fn) => {
    try {
      fn();
      return 'made';
    } catch (err) {
      return `${err.name}: ${err.message}`;
    }
  };
  const asyncOutcome = (promise) => promise.then(() => 'made', (err) => `${err.name}: ${err.message}`);

  for (const [name, params] of cases) {
    test(name, async () => {
      const sync = outcome(() => api.generateGlobe(PICTURE, params));
      assert.equal(await asyncOutcome(api.generateGlobeAsync(PICTURE, params)), sync);
      const preview = outcome(() => api.renderPreview(PICTURE, params));
      assert.equal(await asyncOutcome(api.renderPreviewAsync(PICTURE, params)), preview);
      // All but one are refusals; a table of calls that all succeed would show nothing.
      if (name !== 'a proxy whose has throws') assert.notEqual(sync, 'made');
    });
  }
});

// The package's own workers, all started at once: each makes its context
// while the others make theirs, and none may come up without what it needs
// (a process-wide engine flag once raced here). Each round starts a fresh
// pool of at least one worker per core and gives every worker its first
// job at the same moment.
test('a pool of a worker per core and more, each given its first job at once, never loses a worker', { timeout: 240000 }, async () => {
  const { createPool, poolSize } = require('../lib/async');
  const { packPicture } = require('../lib/jobs');
  const size = Math.max(16, 2 * poolSize());
  const options = require('../lib/describe').checkPictureOptions({ side: 16 });
  for (let round = 0; round < 5; round++) {
    const pool = createPool(size);
    try {
      const jobs = Array.from({ length: size }, () => pool.run({ kind: 'picture', picture: packPicture(PICTURE).picture, options }));
      const replies = await Promise.all(jobs);
      assert.deepEqual(replies.filter((r) => r.error).map((r) => r.error.message), [], `round ${round}`);
      assert.deepEqual(replies.map((r) => [r.result.width, r.result.height]), Array(size).fill([16, 8]));
      // A worker that died while loading is replaced and its job sent again:
      // the job then succeeds, so only the count of starts shows it.
      assert.deepEqual([pool.started, pool.retried], [size, 0], `round ${round}`);
    } finally {
      await Promise.all(pool.workers.map((w) => w.terminate()));
    }
  }
});

// Without gc a worker of the package's pool would keep every picture it was
// sent (only a long soak shows the growth), so it refuses to start, and the
// pool's owner must give every worker gc. Both are seen in a fresh process,
// where nothing else has set the engine's flag: first a pool on the
// package's worker file made without the flag, then the package's own.
test('the package\'s pool workers can collect, and one that could not refuses to start', () => {
  const root = JSON.stringify(path.join(__dirname, '..'));
  const script = `
    const path = require('node:path');
    const { WorkerPool } = require(path.join(${root}, 'lib', 'pool'));
    const { createPool } = require(path.join(${root}, 'lib', 'async'));
    const { packPicture } = require(path.join(${root}, 'lib', 'jobs'));
    const { pathOf } = require(path.join(${root}, 'lib', 'native'));
    const { gradientPng } = require(path.join(${root}, 'test', 'support', 'png'));
    const options = require(path.join(${root}, 'lib', 'describe')).checkPictureOptions({ side: 16 });
    const job = () => ({ kind: 'picture', picture: packPicture(gradientPng(16, 8)).picture, options });
    const outcome = (pool) => pool.run(job()).then(
      (reply) => reply.error ? 'failed: ' + reply.error.message : 'made',
      (err) => 'rejected: ' + err.message);
    (async () => {
      const bare = new WorkerPool(path.join(${root}, 'lib', 'worker.js'), { size: 1, workerData: { globePath: pathOf('globe') } });
      const seen = { bare: await outcome(bare) };
      // Only now: the flag is the whole process's.
      seen.own = await outcome(createPool(1));
      console.log(JSON.stringify(seen));
      process.exit(0);
    })();`;
  // NODE_OPTIONS could carry --expose-gc, which would hide a pool that
  // never sets it.
  const env = { ...process.env, NODE_OPTIONS: (process.env.NODE_OPTIONS || '').replace(/--expose[-_]gc/g, '') };
  const run = require('node:child_process').spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', env });
  assert.equal(run.status, 0, run.stderr);
  assert.deepEqual(JSON.parse(run.stdout), {
    bare: 'rejected: quorvel-stl: a worker thread of the pool has no gc, so it could never let go of the pictures it is sent ' +
      '(the engine\'s --expose-gc flag was off when the worker started)',
    own: 'made',
  });
});
