// Whether the core may start threads of its own. The wasm engine has none:
// the static hosts that serve the page cannot send the cross-origin
// isolation headers that shared memory needs. The work that is split among
// threads gives the same bytes on one, so each such place has a path that
// does it all on the calling thread.
#pragma once

#ifndef QUORVEL_THREADS
#define QUORVEL_THREADS 1
#endif
