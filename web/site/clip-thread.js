// One thread of the clip program (smirrel-clip.js): a worker that the page
// makes and ties to its clip worker (clip-worker.js) by a message port, as
// if the clip worker had made it. Inside a worker, Firefox's Worker
// constructor can block that worker's thread for good when the machine is
// busy, so the clip worker makes none: the page does, and the program's
// runtime in the clip worker talks to each thread through its port.
//
// The page posts {port}. The clip worker's first message on the port is
// {script}: the runtime's script for a thread, which this worker loads;
// from then on the port carries what a thread worker and its parent say
// to each other.
'use strict';

self.onmessage = function(event) {
  var port = event.data && event.data.port;
  if (!port) return;
  self.onmessage = null;
  // What the thread posts goes to the clip worker.
  self.postMessage = function(message, transfer) { port.postMessage(message, transfer || []); };
  port.onmessage = function(first) {
    importScripts(first.data.script);
    // The runtime's script has set the handler of the thread's messages.
    port.onmessage = function(message) { self.onmessage(message); };
  };
};
