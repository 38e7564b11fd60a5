// Makes a clip of a session, off the page's thread: the program replays
// the session unpaced (smirrel-clip.js, web/clip/ClipMain.cpp) and every
// frame the clip takes goes to the encoder, so the clip holds exactly the
// session's frames. An MP4 (H.264) or WebM (VP9) is encoded by the
// browser's WebCodecs and muxed by the site's copy of mediabunny; a GIF is
// made by the program itself on the replay tool's palette, which a first
// replay counts. Only the encoded file grows in memory.
//
// The page posts {job: {kind: 'link' or 'script', bytes, format: 'mp4',
// 'webm' or 'gif', scale: 1 to 4, from, to (frames; to -1 for the end)}}
// and hears {started: {rendered, kept}}, {progress: {done, total}},
// {done: {blob, frames}} or {failed: reason}. It ends the worker to cancel.
'use strict';

var build = new URL(self.location.href).searchParams.get('v') || 'dev';
function ofThisBuild(file) { return file + '?v=' + encodeURIComponent(build); }
importScripts(ofThisBuild('mediabunny.js'), ofThisBuild('smirrel-clip.js'));

// The session's pace, and a GIF's: every second frame at 30 a second, as
// the replay tool makes them.
var kSessionFps = 60;
var kGifFps = 30;
var kFormats = {
  mp4: {codec: 'avc', type: 'video/mp4'},
  webm: {codec: 'vp9', type: 'video/webm'}
};

function post(message) { self.postMessage(message); }

// One run of the program, a fresh instance: resolves with the frames the
// clip took, or fails with the program's reason.
function runProgram(job, calls) {
  return new Promise(function(resolve, reject) {
    var settled = false;
    var settle = function(how, value) {
      if (settled) return;
      settled = true;
      how(value);
    };
    var clip = {
      job: job,
      started: calls.started || function() {},
      progress: calls.progress || function() {},
      frame: calls.frame || function() {},
      waiting: calls.waiting || function() { return 0; },
      bytes: calls.bytes || function() {},
      palette: calls.palette || function() {},
      finished: function(frames) { settle(resolve, frames); },
      failed: function(reason) { settle(reject, new Error(reason)); }
    };
    createSmirrelClip({
      smirrelClip: clip,
      locateFile: ofThisBuild,
      mainScriptUrlOrBlob: new URL(ofThisBuild('smirrel-clip.js'), self.location.href).href,
      print: function() {},
      printErr: function(text) { console.error(text); },
      onAbort: function(what) { settle(reject, new Error('the clip maker stopped: ' + what)); },
      onExit: function() { settle(reject, new Error('the clip maker ended before the clip')); }
    }).catch(function(error) { settle(reject, error); });
  });
}

// Progress over `passes` replays of `rendered` frames each.
function tracker(passes) {
  var total = 0, pass = 0;
  return {
    started: function(rendered, kept) {
      if (pass++ == 0) {
        total = rendered * passes;
        post({started: {rendered: rendered, kept: kept}});
      }
    },
    progress: function(rendered) {
      var frames = total / passes;
      post({progress: {done: (pass - 1) * frames + rendered, total: total}});
    }
  };
}

// The file as the muxer writes it, in the pieces it writes: a write past
// the end grows it, one inside it (the header reserved at the start, filled
// in at the end) is copied over what it covers.
function pieces() {
  var parts = [], starts = [], size = 0;
  return {
    sink: new WritableStream({
      write: function(chunk) {
        var data = chunk.data, at = chunk.position, end = at + data.length;
        for (var i = 0; i < parts.length && at < size; i++) {
          var start = starts[i], stop = start + parts[i].length;
          var from = Math.max(at, start), to = Math.min(end, stop);
          if (from < to) parts[i].set(data.subarray(from - at, to - at), from - start);
        }
        if (end <= size) return;
        if (at > size) {
          parts.push(new Uint8Array(at - size));
          starts.push(size);
          size = at;
        }
        parts.push(data.slice(size - at));
        starts.push(size);
        size = end;
      }
    }),
    blob: function(type) { return new Blob(parts, {type: type}); }
  };
}

// The muxer writes each frame as it is encoded, into a file whose header
// has room reserved at its start for the number of frames the clip takes,
// which the program tells first: memory holds the encoded file once.
async function video(job) {
  var mb = Mediabunny, format = kFormats[job.format];
  var file = pieces();
  var source = null, output = null, ready = null;
  var start = function(kept) {
    output = new mb.Output({
      format: job.format == 'mp4' ? new mb.Mp4OutputFormat({fastStart: 'reserve'}) :
                                    new mb.WebMOutputFormat(),
      target: new mb.StreamTarget(file.sink, {chunked: true})
    });
    // 2 Mbit/s a scale: the busiest sessions' trails come within two dB of
    // what 4:2:0 colour allows at all, as close as the replay tool's MP4.
    source = new mb.VideoSampleSource({codec: format.codec, bitrate: 2e6 * job.scale,
                                       keyFrameInterval: 2});
    output.addVideoTrack(source, {frameRate: kSessionFps, maximumPacketCount: kept});
    ready = output.start();
    return ready;
  };

  // Frames are added one after the other; the program waits while more
  // than a few are on their way.
  var waiting = 0, failure = null, added = Promise.resolve();
  var progress = tracker(1);
  var frames = await runProgram(
      Object.assign({}, job, {run: 'video', every: 1, fps: kSessionFps}), {
        started: function(rendered, kept) {
          progress.started(rendered, kept);
          added = start(kept).catch(function(error) { failure = error; });
        },
        progress: progress.progress,
        frame: function(frame) {
          waiting++;
          var sample = new mb.VideoSample(frame.bgra, {
            format: 'BGRX', codedWidth: frame.width, codedHeight: frame.height,
            timestamp: frame.index / kSessionFps, duration: 1 / kSessionFps
          });
          added = added.then(function() {
            if (!failure) return source.add(sample);
          }).catch(function(error) {
            failure = failure || error;
          }).then(function() {
            sample.close();
            waiting--;
          });
        },
        waiting: function() { return failure ? 0 : waiting; }
      });
  await added;
  if (failure) throw failure;
  source.close();
  await output.finalize();
  return {blob: file.blob(format.type), frames: frames};
}

async function gif(job) {
  var progress = tracker(2);
  var pace = {every: 2, fps: kGifFps};
  var palette = null;
  await runProgram(Object.assign({}, job, pace, {run: 'gif-count'}), {
    started: progress.started,
    progress: progress.progress,
    palette: function(entries) { palette = entries; }
  });
  // The pieces go into the browser's own store for files every 16 MiB,
  // so this worker holds no more than that of them.
  var made = new Blob([]), held = [], heldBytes = 0;
  var store = function() {
    made = new Blob([made].concat(held));
    held = [];
    heldBytes = 0;
  };
  var frames = await runProgram(Object.assign({}, job, pace, {run: 'gif', palette: palette}), {
    started: progress.started,
    progress: progress.progress,
    bytes: function(piece) {
      held.push(piece);
      heldBytes += piece.length;
      if (heldBytes >= 16 << 20) store();
    }
  });
  store();
  return {blob: new Blob([made], {type: 'image/gif'}), frames: frames};
}

self.onmessage = function(event) {
  var job = event.data && event.data.job;
  if (!job) return;
  (job.format == 'gif' ? gif(job) : video(job)).then(function(made) {
    post({done: made});
  }, function(error) {
    post({failed: String(error && error.message || error)});
  });
};
