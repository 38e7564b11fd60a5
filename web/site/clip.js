// "Make a clip": an MP4 or a GIF of the session drawn or played, made in a
// worker of its own (clip-worker.js) from a replay of the session, never
// from the screen, and downloaded. A range of the session (From and To, in
// seconds at 60 frames a second, as the replay tool's --from and --to), a
// scale of 1 to 4, a progress bar with the frames done and the time left,
// and Cancel, which ends the worker and leaves no file. Where the browser
// cannot encode H.264 the page says so and offers the formats it can. The
// box is a dialog over the page, which moves nothing; the worker, the clip
// program and the muxer are fetched when a clip is first made (or sooner,
// when the page's service worker fills its store once the page is idle).

export function smirrelClips(sessions) {
  var kSessionFps = 60;
  var byId = function(id) { return document.getElementById(id); };
  var build = document.querySelector('meta[name="smirrel-build"]').content;
  var box = byId('clip-box');
  var worker = null;
  var formats = null;  // a promise of {mp4, webm}: what this browser encodes

  function say(text) {
    var said = byId('clip-said');
    said.textContent = text;
    said.hidden = !text;
  }

  function encodes(codec) {
    if (typeof VideoEncoder == 'undefined' || !VideoEncoder.isConfigSupported)
      return Promise.resolve(false);
    // The largest clip, 4 times 320 x 200, at 60 frames a second.
    return VideoEncoder.isConfigSupported({codec: codec, width: 1280, height: 800,
                                           bitrate: 8e6, framerate: kSessionFps})
        .then(function(support) { return !!support.supported; }, function() { return false; });
  }

  // Offers what the browser encodes: H.264 first, else VP9, and the GIF,
  // which the page makes itself, always.
  function offerFormats() {
    if (!formats)
      formats = Promise.all([encodes('avc1.640028'), encodes('vp09.00.40.08')])
          .then(function(found) { return {mp4: found[0], webm: found[1]}; });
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
    });
  }

  // A point typed in seconds, to frames; '' stands for the start or the end.
  function frameOf(input, empty) {
    var text = input.value.trim();
    if (!text) return empty;
    var seconds = Number(text);
    if (!isFinite(seconds) || seconds < 0) return null;
    // Past any session's end, and still a number the worker takes.
    return Math.min(Math.round(seconds * kSessionFps), 0x7fffffff);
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
    var from = frameOf(byId('clip-from'), 0), to = frameOf(byId('clip-to'), -1);
    if (from === null || to === null) {
      say('From and To are points of the session in seconds, such as 2.5.');
      return;
    }
    var format = byId('clip-format').value;
    var scale = Number(byId('clip-scale').value);
    var bar = byId('clip-progress'), status = byId('clip-status');
    var began = performance.now();
    say('');
    bar.value = 0;
    status.textContent = 'Starting…';
    running(true);
    worker = new Worker('clip-worker.js?v=' + encodeURIComponent(build));
    var end = function(text) {
      if (worker) worker.terminate();
      worker = null;
      running(false);
      say(text);
    };
    worker.onmessage = function(message) {
      var data = message.data;
      if (data.progress) {
        var done = data.progress.done, total = data.progress.total;
        var part = total > 0 ? done / total : 0;
        bar.value = part;
        var left = part > 0 ? (performance.now() - began) * (1 - part) / part : 0;
        status.textContent = done + ' of ' + total + ' frames replayed, about ' + seconds(left) +
            ' left';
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
                              scale: scale, from: from, to: to}});
  }

  function cancel() {
    if (!worker) return;
    worker.terminate();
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

  return {programEnded: close};
}
