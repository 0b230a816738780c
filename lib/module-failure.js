// Which failures are the native module's own: known by where they were
// thrown, never by their words, so that a fault of the package's script (a
// worker that could not start, a bug of ours) is not passed off as the
// picture's or the sizes' fault.
'use strict';

const failures = new WeakSet();

// Marks err as thrown by the native module, and returns it.
function markModuleFailure(err) {
  if (err !== null && (typeof err === 'object' || typeof err === 'function')) failures.add(err);
  return err;
}

function isModuleFailure(err) {
  return err !== null && typeof err === 'object' && failures.has(err);
}

// fn(), with whatever it throws marked as the module's: fn must do nothing
// but call into the native module.
function callModule(fn) {
  try {
    return fn();
  } catch (err) {
    throw markModuleFailure(err);
  }
}

module.exports = { markModuleFailure, isModuleFailure, callModule };
