// A worker file for the pool's tests that fails while it loads.
'use strict';

throw new Error('this worker file is broken');
