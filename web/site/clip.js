// "Make a clip": an MP4 or a GIF of the session drawn or played, made in a
// worker of its own (clip-worker.js) from a replay of the session, never
// from the screen, and downloaded. A range of the session (From and To, in
// seconds of the session, as the replay tool's --from and --to), a scale
// of 1 to 4, what the clip is expected to cost, a progress bar with the
// frames done and the time left, and Cancel, which ends the worker and
// leaves no file. Where the browser cannot encode H.264 the page says so
// and offers the formats it can. The worker's program checks the range
// and plans the clip as the replay tool does. The box is a dialog over the
// page, which moves nothing; the worker, the clip program and the muxer
// are fetched when a clip is first made (or sooner, when the page's
// service worker fills its store once the page is idle).

export function smirrelClips(sessions) {
  var byId = function(id) { return document.getElementById(id); };
  var build = document.querySelector('meta[name="smirrel-build"]').content;
  var box = byId('clip-box');
  var worker = null;
  var watch = null;  // the interval that checks the worker answers
  var spare = null;  // a worker started but given no clip yet
  var formats = null;  // a promise of {mp4, webm}: what this browser encodes

  // A clip worker, and the threads of its program, which this page makes
  // for it (clip-thread.js): in Firefox, a worker made inside a worker can
  // block its maker's thread for good when the machine is busy. Each
  // thread is tied to the clip worker by a port; end() ends the worker and
  // every thread of it. A thread that fails is the clip worker's error.
  function clipWorker() {
    var made = new Worker('clip-worker.js?v=' + encodeURIComponent(build));
    var threads = new Map(), lastThread = 0, ended = false;
    made.addEventListener('message', function(message) {
      var data = message.data || {};
      // What an ended worker had said before it ended asks for nothing.
      if (ended) return;
      if (data.threads) {
        var ports = [], ids = [];
        for (var i = 0; i < data.threads.count; i++) {
          var channel = new MessageChannel(), id = ++lastThread;
          var thread = new Worker('clip-thread.js?v=' + encodeURIComponent(build));
          thread.onerror = function(error) {
            error.preventDefault();
            made.dispatchEvent(new ErrorEvent('error', {
              message: 'a thread of its program failed' + (error.message ? ': ' + error.message : ''),
              cancelable: true}));
          };
          thread.postMessage({port: channel.port2}, [channel.port2]);
          threads.set(id, thread);
          ports.push(channel.port1);
          ids.push(id);
        }
        made.postMessage({threads: {ask: data.threads.ask, ports: ports, ids: ids}}, ports);
      } else if (data.threadEnded) {
        var done = threads.get(data.threadEnded);
        if (done) done.terminate();
        threads.delete(data.threadEnded);
      }
    });
    made.end = function() {
      ended = true;
      made.terminate();
      threads.forEach(function(thread) { thread.terminate(); });
      threads.clear();
    };
    return made;
  }

  function say(text) {
    var said = byId('clip-said');
    said.textContent = text;
    said.hidden = !text;
  }

  // What this browser encodes, as the clip worker finds it: {mp4, webm}.
  // The worker that answers makes the first clip: ended as it answers, its
  // end and the next worker's start together could keep Firefox's next
  // worker from ever starting its program.
  function encoders() {
    return new Promise(function(resolve) {
      var asking = clipWorker();
      var answer = function(found, ready) {
        asking.onmessage = asking.onerror = null;
        if (ready) spare = asking;
        else asking.end();
        resolve(found);
      };
      asking.onmessage = function(message) {
        if (message.data.formats) answer(message.data.formats, true);
      };
      asking.onerror = function(error) {
        error.preventDefault();
        answer({mp4: false, webm: false}, false);
      };
      asking.postMessage({formats: true});
    });
  }

  // Offers what the browser encodes: H.264 first, else VP9, and the GIF,
  // which the page makes itself, always.
  function offerFormats() {
    if (!formats) formats = encoders();
    return formats.then(function(found) {
      var select = byId('clip-format');
      select.querySelector('option[value="mp4"]').hidden = !found.mp4;
      select.querySelector('option[value="mp4"]').disabled = !found.mp4;
      select.querySelector('option[value="webm"]').hidden = found.mp4 || !found.webm;
      select.querySelector('option[value="webm"]').disabled = found.mp4 || !found.webm;
      var note = byId('clip-formats');
      note.hidden = found.mp4;
      if (!found.mp4) {
        note.textContent = 'This browser cannot encode H.264 video, so the clip can be ' +
            (found.webm ? 'a WebM video (VP9) or a GIF.' : 'a GIF only.');
        select.value = found.webm ? 'webm' : 'gif';
      }
      // Settled: what is offered now is what this browser encodes.
      select.dataset.offered = 'yes';
    });
  }

  function running(on) {
    byId('clip-choices').disabled = on;
    byId('clip-make').disabled = on;
    byId('clip-running').hidden = !on;
    byId('clip-cancel').hidden = !on;
    if (on) byId('clip-cancel').focus();
    else if (box.open) byId('clip-make').focus();
  }

  function seconds(ms) {
    var s = Math.max(0, Math.round(ms / 1000));
    return s < 60 ? s + ' s' : Math.floor(s / 60) + ' min ' + (s % 60) + ' s';
  }

  function make(event) {
    event.preventDefault();
    if (worker) return;
    var source = sessions.clipSource();
    if (!source) {
      say('There is no session to make a clip of yet.');
      return;
    }
    var format = byId('clip-format').value;
    var scale = Number(byId('clip-scale').value);
    var bar = byId('clip-progress'), status = byId('clip-status');
    var began = performance.now(), expected = '';
    say('');
    bar.value = 0;
    status.textContent = 'Starting…';
    running(true);
    worker = spare || clipWorker();
    spare = null;
    // A worker that says nothing for a minute has stopped: the clip fails,
    // saying so, rather than never coming.
    var heard = performance.now();
    watch = setInterval(function() {
      if (performance.now() - heard > 60000) end('The clip cannot be made: its worker stopped.');
    }, 5000);
    var end = function(text) {
      clearInterval(watch);
      if (worker) worker.end();
      worker = null;
      running(false);
      say(text);
    };
    worker.onmessage = function(message) {
      var data = message.data;
      heard = performance.now();
      if (data.started) {
        expected = data.started.cost;
        status.textContent = 'The clip: ' + expected + '. Starting…';
      } else if (data.progress) {
        var done = data.progress.done, total = data.progress.total;
        var part = total > 0 ? done / total : 0;
        bar.value = part;
        var left = part > 0 ? (performance.now() - began) * (1 - part) / part : 0;
        status.textContent = done + ' of ' + total + ' frames replayed, about ' + seconds(left) +
            ' left (the clip: ' + expected + ')';
      } else if (data.done) {
        var name = 'smirrel-clip-' + sessions.stamp() + '.' + format;
        sessions.download(data.done.blob, name);
        end('The clip is made: ' + name + ', ' + data.done.frames + ' frames, ' +
            Math.ceil(data.done.blob.size / 1024) + ' KiB, in ' +
            seconds(performance.now() - began) + '.');
      } else if (data.failed) {
        end('The clip cannot be made: ' + data.failed + '.');
      }
    };
    worker.onerror = function(error) {
      error.preventDefault();
      end('The clip cannot be made: ' + (error.message || 'its worker failed') + '.');
    };
    worker.postMessage({job: {kind: source.kind, bytes: source.bytes, format: format,
                              scale: scale, from: byId('clip-from').value.trim(),
                              to: byId('clip-to').value.trim()}});
  }

  function cancel() {
    if (!worker) return;
    clearInterval(watch);
    worker.end();
    worker = null;
    running(false);
    say('The clip was cancelled.');
  }

  // Closing the box (Close, or Escape) cancels a clip on its way.
  function close() {
    cancel();
    say('');
    if (box.open) box.close();
  }

  box.addEventListener('submit', make);
  box.addEventListener('cancel', function(event) {
    event.preventDefault();
    close();
  });
  byId('clip-cancel').addEventListener('click', cancel);
  byId('clip-close').addEventListener('click', close);
  document.querySelector('.window .make-clip').addEventListener('click', function() {
    if (!box.open) box.showModal();
    offerFormats();
    byId('clip-format').focus();
  });

  function programEnded() {
    close();
    if (spare) spare.end();
    spare = null;
  }

  return {programEnded: programEnded};
}
