// Makes a clip of a session, off the page's thread: the program replays
// the session unpaced (smirrel-clip.js, web/clip/ClipMain.cpp) and every
// frame the clip takes goes to the encoder, so the clip holds exactly the
// session's frames. An MP4 (H.264) or WebM (VP9) is encoded by the
// browser's WebCodecs while the program draws the next frames, and muxed
// by the site's copy of mediabunny (clip-muxer.js); a GIF is made by the
// program itself on the replay tool's palette, which a first replay
// counts. The program plans the clip as the replay tool does (range,
// frames kept, pace, scale, expected cost) and refuses what the page
// cannot hold before anything is made.
//
// The page posts {formats: true} and hears {formats: {mp4, webm}}: what
// this browser encodes. It posts {job: {kind: 'link' or 'script', bytes,
// format: 'mp4', 'webm' or 'gif', scale, from, to (seconds as typed, ''
// for the start or the end)}} and hears {started: {rendered, kept, bytes,
// seconds, cost}} (the plan, its expected size and time, and those in
// words), {progress: {done, total}}, {done: {blob, frames}} or {failed:
// reason}. It ends the worker to cancel.
//
// The program's threads are workers the page makes (clip-thread.js): this
// worker posts {threads: {ask, count}} and hears {threads: {ask, ports,
// ids}}, a port to each of `count` new threads; it posts {threadEnded: id}
// when the program is done with one.
'use strict';

var build = new URL(self.location.href).searchParams.get('v') || 'dev';
function ofThisBuild(file) { return file + '?v=' + encodeURIComponent(build); }

// Each script once, when first needed: the muxer only for a video.
var loaded = {};
function load(file) {
  if (!loaded[file]) importScripts(ofThisBuild(file));
  loaded[file] = true;
}

var kCodecs = {mp4: {muxer: 'avc', config: 'avc1.640028', type: 'video/mp4'},
               webm: {muxer: 'vp9', config: 'vp09.00.40.08', type: 'video/webm'}};
// Frames a lone encoder may queue before the worker leaves the next in the
// program's ring.
var kEncoderAhead = 4;
// A clip with no frame taken or encoded for this long has stopped: it
// fails, saying so, rather than never coming.
var kStalledMs = 30000;

function post(message) { self.postMessage(message); }

// The program's threads. Firefox's Worker constructor, called inside a
// worker, can block that worker's thread for good when the machine is
// busy (the program's instance then never starts, and nothing says so),
// so this worker makes none: the page makes the threads an instance is to
// have before it starts, and the runtime's workers here are ports to
// them. The runtime makes its threads ready as the instance is made (its
// pool); a thread it would make later finds none and fails the clip.
var threadAsks = {}, lastAsk = 0, givenThreads = [];
function threadsFromPage(count) {
  return new Promise(function(resolve) {
    threadAsks[++lastAsk] = resolve;
    post({threads: {ask: lastAsk, count: count}});
  });
}

// A thread as the runtime sees a worker of its own.
function Thread(script, given) {
  var thread = this;
  thread.port = given.port;
  thread.id = given.id;
  thread.port.onmessage = function(message) {
    if (thread.onmessage) thread.onmessage(message);
  };
  thread.port.postMessage({script: new URL(script, self.location.href).href});
}
Thread.prototype.postMessage = function(message, transfer) {
  this.port.postMessage(message, transfer || []);
};
Thread.prototype.terminate = function() {
  this.port.close();
  post({threadEnded: this.id});
};

self.Worker = function(script) {
  var given = givenThreads.shift();
  if (!given) throw new Error('the clip program asked for more threads than it was given');
  return new Thread(script, given);
};

// A fresh instance of the program. `threads`: the workers it makes ready;
// `ended(error)`, called if it stops before its clip.
function instance(clip, threads, noInitialRun, ended) {
  load('smirrel-clip.js');
  return threadsFromPage(threads).then(function(given) {
    // The instance takes its threads as it is made, before this returns.
    givenThreads = given;
    try {
      return start(clip, threads, noInitialRun, ended);
    } finally {
      givenThreads.forEach(function(left) { post({threadEnded: left.id}); });
      givenThreads = [];
    }
  });
}

function start(clip, threads, noInitialRun, ended) {
  return createSmirrelClip({
    smirrelClip: clip,
    smirrelClipThreads: threads,
    noInitialRun: noInitialRun,
    locateFile: ofThisBuild,
    mainScriptUrlOrBlob: new URL(ofThisBuild('smirrel-clip.js'), self.location.href).href,
    print: function() {},
    printErr: function(text) { console.error(text); },
    onAbort: function(what) { if (ended) ended(new Error('the clip maker stopped: ' + what)); },
    onExit: function() { if (ended) ended(new Error('the clip maker ended before the clip')); }
  });
}

// The program's own numbers (the frame's size, the session's pace, the
// largest scale), from an instance that runs nothing (the page ends this
// worker when it has the answer).
var limits = null;
function programLimits() {
  if (!limits) {
    limits = instance({}, 1, true).then(function(program) {
      var limit = program['_smirrel_clip_limit'];
      return {width: limit(0), height: limit(1), fps: limit(2), maxScale: limit(3)};
    });
  }
  return limits;
}

function encoderConfig(format, width, height, fps, bitrate) {
  var config = {codec: kCodecs[format].config, width: width, height: height, bitrate: bitrate,
                framerate: fps};
  if (format == 'mp4') config.avc = {format: 'avc'};
  return config;
}

// What this browser encodes, at the largest clip the page makes.
function formats() {
  return programLimits().then(function(limit) {
    var encodes = function(format) {
      if (typeof VideoEncoder == 'undefined' || !VideoEncoder.isConfigSupported)
        return Promise.resolve(false);
      var scale = limit.maxScale;
      return VideoEncoder.isConfigSupported(
          encoderConfig(format, limit.width * scale, limit.height * scale, limit.fps, 8e6))
          .then(function(support) { return !!support.supported; }, function() { return false; });
    };
    return Promise.all([encodes('mp4'), encodes('webm')]).then(function(found) {
      return {mp4: found[0], webm: found[1]};
    });
  });
}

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
    var nothing = function() {};
    // A fault in a call from the program fails the clip with its reason:
    // none may escape into the program, which would wait for ever.
    var guarded = function(call) {
      return function() {
        try {
          return (call || nothing).apply(null, arguments);
        } catch (error) {
          if (calls.fault) calls.fault(error);
          settle(reject, error);
          return 0;
        }
      };
    };
    var clip = {
      job: job,
      started: guarded(calls.started),
      ring: guarded(calls.ring),
      frame: guarded(calls.frame),
      progress: guarded(calls.progress),
      bytes: guarded(calls.bytes),
      palette: guarded(calls.palette),
      finished: function(frames) { settle(resolve, frames); },
      failed: function(reason) { settle(reject, new Error(reason)); }
    };
    var program = instance(clip, 4, false, function(error) { settle(reject, error); });
    program.catch(function(error) { settle(reject, error); });
    if (calls.program) calls.program(program);
  });
}

// Progress over `passes` replays; the plan is said once, at the first.
function tracker(passes) {
  var total = 0, pass = 0;
  return {
    started: function(plan) {
      if (pass++ == 0) {
        total = plan.rendered * passes;
        post({started: {rendered: plan.rendered, kept: plan.kept, bytes: plan.bytes,
                        seconds: plan.seconds, cost: plan.cost}});
      }
    },
    progress: function(rendered) {
      post({progress: {done: (pass - 1) * (total / passes) + rendered, total: total}});
    }
  };
}

// The file as the muxer writes it: its pieces go into the browser's own
// store for files every 16 MiB, so this worker holds no more than that of
// them. A write back over bytes already written (a box's size, a few bytes
// long) patches them; a write past the end, which would leave a gap, is a
// fault of the muxer's and fails the clip, never filled with zeros.
function fileStore() {
  var stored = new Blob([]), storedSize = 0, held = [], heldStart = 0, size = 0, patches = [];
  var store = function() {
    stored = new Blob([stored].concat(held));
    storedSize = size;
    held = [];
    heldStart = size;
  };
  return {
    write: function(chunk) {
      var data = chunk.data, at = chunk.position, end = at + data.length;
      if (at > size) throw new Error('the muxer wrote past the end of the clip');
      if (at < size) {
        // Over what is held: copied into its pieces; over what is stored:
        // kept aside and laid over it at the end.
        if (at < storedSize) patches.push({at: at, data: data.slice(0, storedSize - at)});
        var start = heldStart;
        for (var i = 0; i < held.length && start < end; start += held[i++].length) {
          var from = Math.max(at, start), to = Math.min(end, start + held[i].length);
          if (from < to) held[i].set(data.subarray(from - at, to - at), from - start);
        }
        if (end <= size) return;
        data = data.subarray(size - at);
      }
      held.push(data.slice());
      size += data.length;
      if (size - heldStart >= 16 << 20) store();
    },
    blob: function(type) {
      store();
      var parts = [], done = 0;
      patches.sort(function(a, b) { return a.at - b.at; });
      patches.forEach(function(patch) {
        parts.push(stored.slice(done, patch.at), patch.data);
        done = patch.at + patch.data.length;
      });
      parts.push(stored.slice(done));
      return new Blob(parts, {type: type});
    }
  };
}

// The parameter sets of an H.264 stream: a decoder configuration (avcC)
// or a frame's NAL units (each after a 4-byte length). What the file's
// header holds must be what the stream holds: where the encoder's
// configuration differs from the parameter sets it puts in its first key
// frame (one browser's repeats each set's first byte), the header is made
// of the frame's.
function nalUnits(bytes, lengthSize) {
  var units = [], at = 0;
  while (at + lengthSize <= bytes.length) {
    var length = 0;
    for (var i = 0; i < lengthSize; i++) length = length * 256 + bytes[at + i];
    at += lengthSize;
    if (length == 0 || at + length > bytes.length) break;
    units.push(bytes.subarray(at, at + length));
    at += length;
  }
  return units;
}

function avcParameterSets(avcC) {
  var sets = {sps: [], pps: []};
  if (!avcC || avcC.length < 7 || avcC[0] != 1) return sets;
  var at = 6, count = avcC[5] & 31;
  for (var kind = 0; kind < 2; kind++) {
    for (var i = 0; i < count && at + 2 <= avcC.length; i++) {
      var length = avcC[at] << 8 | avcC[at + 1];
      (kind == 0 ? sets.sps : sets.pps).push(avcC.subarray(at + 2, at + 2 + length));
      at += 2 + length;
    }
    count = avcC[at++];
  }
  return sets;
}

function sameUnits(a, b) {
  if (a.length != b.length) return false;
  for (var i = 0; i < a.length; i++) {
    if (a[i].length != b[i].length) return false;
    for (var j = 0; j < a[i].length; j++) if (a[i][j] != b[i][j]) return false;
  }
  return true;
}

function avcConfiguration(sps, pps) {
  var length = 7;
  sps.concat(pps).forEach(function(unit) { length += 2 + unit.length; });
  var out = new Uint8Array(length), at = 0;
  out.set([1, sps[0][1], sps[0][2], sps[0][3], 0xff, 0xe0 | sps.length]);
  at = 6;
  var put = function(unit) {
    out[at++] = unit.length >> 8;
    out[at++] = unit.length & 255;
    out.set(unit, at);
    at += unit.length;
  };
  sps.forEach(put);
  out[at++] = pps.length;
  pps.forEach(put);
  return out;
}

function bytesOf(buffer) {
  if (!buffer) return null;
  return ArrayBuffer.isView(buffer) ?
      new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength) : new Uint8Array(buffer);
}

// The parameter sets of the decoder configuration in `metadata`, or null
// where it has none (VP9).
function parameterSets(metadata) {
  var config = metadata && metadata.decoderConfig;
  if (!config || !/^avc/.test(config.codec) || !config.description) return null;
  return avcParameterSets(bytesOf(config.description));
}

// The decoder configuration for the muxer of the first chunk and its
// metadata.
function consistentMetadata(chunk, metadata) {
  var config = metadata && metadata.decoderConfig;
  if (!config || !/^avc/.test(config.codec) || chunk.type != 'key') return metadata;
  var description = bytesOf(config.description);
  var frame = new Uint8Array(chunk.byteLength);
  chunk.copyTo(frame);
  var lengthSize = description && description[0] == 1 ? (description[4] & 3) + 1 : 4;
  var inBand = {sps: [], pps: []};
  nalUnits(frame, lengthSize).forEach(function(unit) {
    if ((unit[0] & 31) == 7) inBand.sps.push(unit);
    if ((unit[0] & 31) == 8) inBand.pps.push(unit);
  });
  if (!inBand.sps.length || !inBand.pps.length || lengthSize != 4) return metadata;
  var header = avcParameterSets(description);
  if (sameUnits(header.sps, inBand.sps) && sameUnits(header.pps, inBand.pps)) return metadata;
  var fixed = Object.assign({}, config, {description: avcConfiguration(inBand.sps, inBand.pps)});
  return Object.assign({}, metadata, {decoderConfig: fixed});
}

// A video is encoded by up to kMostEncoders encoders side by side: one
// browser's H.264 encoder is a single thread, which the program draws
// many times as fast as, and that browser runs four encoders at once (a
// fifth would share their time). The
// frames come from the program in order and go to the encoders in runs of
// a second (a run starts with a key frame), run r to encoder r mod K, so
// an encoder never waits for the one before it; what the encoders make
// goes into the file run after run. An encoder holds at most a run of
// frames not yet encoded, so the frames in flight are at most K runs. A
// clip shorter than two runs an encoder has one encoder, which puts a key
// frame every two seconds. An encoder's rate control starts cautious, and
// its first frames come out worse than the rest: each encoder but the
// first is first given the last kWarmFrames frames of the run before its
// first, and what it makes of them is left out (its run starts with a key
// frame, which nothing before it is needed for).
var kMostEncoders = 4;
var kWarmFrames = 20;
function encodersFor(kept, fps) {
  return Math.max(1, Math.min(kMostEncoders, Math.floor(kept / (2 * fps))));
}

async function video(job) {
  load('mediabunny.js');
  load('clip-muxer.js');
  var codec = kCodecs[job.format];
  var file = fileStore(), progress = tracker(1);
  var plan = null, muxer = null, failure = null, lastWork = Date.now();
  var ring = null, heap = null, program = null;
  // The frames of a run, and how many an encoder may hold not yet encoded.
  var run = 0, ahead = 0;
  var encoders = [], runs = [], announced = 0, taken = 0, drained = null;
  var wakeMuxer = null, finished = false, header = null;
  var heap32 = function() { return new Int32Array(heap.buffer); };

  var wake = function() {
    var waiting = wakeMuxer;
    wakeMuxer = null;
    if (waiting) waiting();
  };
  var fail = function(error) {
    failure = failure || error;
    if (ring && heap) {
      Atomics.store(heap32(), ring.stop >> 2, 1);
      Atomics.notify(heap32(), ring.taken >> 2);
    }
    if (drained) drained();
    wake();
  };

  // The encoded frames of each run, from its encoder, kept until the runs
  // before it are in the file; `done` once its encoder has gone on to its
  // next run or finished.
  var Run = function() {
    this.chunks = [];
    this.metadata = [];
    this.done = false;
  };
  var runOf = function(frame) { return Math.floor(frame / run); };
  // Each encoder sees its runs as one stream with no gaps in its time (its
  // rate control counts the bits a second by the frames' times), after
  // its warming frames: its frame `local` is the clip's frame
  // clipFrame(local), or -1 for a warming one.
  var warmOf = function(encoder) { return encoder.index > 0 ? kWarmFrames : 0; };
  var localFrame = function(encoder, frame) {
    return warmOf(encoder) + Math.floor(runOf(frame) / encoders.length) * run + frame % run;
  };
  var clipFrame = function(encoder, local) {
    local -= warmOf(encoder);
    if (local < 0) return -1;
    return (Math.floor(local / run) * encoders.length + encoder.index) * run + local % run;
  };
  // The encoder that warms up on frame `frame`, or null.
  var warming = function(frame) {
    var next = runOf(frame) + 1;
    if (next >= encoders.length || frame % run < run - kWarmFrames ||
        next * run >= plan.kept)
      return null;
    return encoders[next];
  };
  var timeOf = function(frame) { return Math.round(frame * 1e6 / plan.fps); };

  var Encoder = function(index) {
    var encoder = this;
    encoder.index = index;
    encoder.first = true;
    encoder.runs = [];  // its runs, in order; the last is the one it is on
    encoder.codec = new VideoEncoder({
      output: function(chunk, metadata) {
        lastWork = Date.now();
        // The decoder configuration, with its first frame (a key frame).
        if (encoder.first) encoder.metadata = consistentMetadata(chunk, metadata);
        encoder.first = false;
        var frame = clipFrame(encoder, Math.round(chunk.timestamp * plan.fps / 1e6));
        if (frame < 0) return;
        var at = runs[runOf(frame)];
        if (!at) return fail(new Error('the video encoder made a frame the clip did not give it'));
        // A frame of a later run: the encoder's runs before it are whole.
        while (encoder.runs.length && encoder.runs[0] !== at) encoder.runs.shift().done = true;
        if (encoders.length > 1) {
          var data = new Uint8Array(chunk.byteLength);
          chunk.copyTo(data);
          chunk = new EncodedVideoChunk({type: chunk.type, timestamp: timeOf(frame),
                                         duration: chunk.duration, data: data});
        }
        at.chunks.push(chunk);
        at.metadata.push(encoder.metadata);
        encoder.metadata = undefined;
        wake();
        pump();
      },
      error: fail
    });
    if (encoder.codec.addEventListener) encoder.codec.addEventListener('dequeue', pump);
    encoder.codec.configure(encoderConfig(job.format, plan.width, plan.height, plan.fps,
                                          plan.bitrate));
  };

  // Hands the encoders the frames in the ring while the one each goes to
  // has room for it.
  var pump = function() {
    while (!failure && ring && heap && taken < announced) {
      var r = runOf(taken), encoder = encoders[r % encoders.length];
      if (encoder.codec.encodeQueueSize >= ahead) break;
      if (!runs[r]) {
        runs[r] = new Run();
        encoder.runs.push(runs[r]);
      }
      var at = ring.slots + ring.frameBytes * (taken % ring.frames);
      var bytes = heap.subarray(at, at + ring.frameBytes);
      var init = {format: 'BGRX', codedWidth: plan.width, codedHeight: plan.height,
                  timestamp: timeOf(localFrame(encoder, taken)),
                  duration: Math.round(1e6 / plan.fps)};
      var frame;
      try {
        frame = new VideoFrame(bytes, init);
      } catch (error) {
        // An engine that takes no view of shared memory takes a copy.
        frame = new VideoFrame(bytes.slice(), init);
      }
      try {
        encoder.codec.encode(frame, {keyFrame: taken % run == 0});
        var warm = warming(taken);
        if (warm) {
          var warmFrame = new VideoFrame(frame, {
            timestamp: timeOf(taken % run - (run - kWarmFrames)), duration: init.duration});
          warm.codec.encode(warmFrame);
          warmFrame.close();
        }
      } catch (error) {
        fail(error);
      }
      frame.close();
      taken++;
      lastWork = Date.now();
      Atomics.add(heap32(), ring.taken >> 2, 1);
      Atomics.notify(heap32(), ring.taken >> 2);
      if (taken % 16 == 0) progress.progress(taken);
    }
    if (drained && (failure || taken >= announced)) drained();
  };

  // The runs' frames into the file, in order. Every encoder's parameter
  // sets must equal the first's, whose are the file's header.
  var mux = async function() {
    for (var r = 0; !failure && (r < runs.length || !finished); r++) {
      var next = 0;
      while (!failure) {
        var at = runs[r];
        if (at && next < at.chunks.length) {
          var chunk = at.chunks[next], metadata = at.metadata[next];
          at.chunks[next] = at.metadata[next] = null;
          next++;
          if (metadata) {
            var sets = parameterSets(metadata);
            if (!header) {
              header = sets || {sps: [], pps: []};
            } else {
              if (sets && !(sameUnits(header.sps, sets.sps) && sameUnits(header.pps, sets.pps)))
                throw new Error('the clip\'s video encoders encoded it with different settings');
              metadata = undefined;
            }
          }
          await muxer.add(chunk, metadata);
          continue;
        }
        if (at && (at.done || finished) && next >= at.chunks.length) break;
        if (!at && finished) break;
        await new Promise(function(resolve) { wakeMuxer = resolve; });
      }
    }
  };

  var watch = setInterval(function() {
    if (Date.now() - lastWork > kStalledMs)
      fail(new Error('the browser\'s video encoder stopped answering'));
  }, 1000);
  var muxed = null;
  try {
    var frames = await runProgram(Object.assign({}, job, {run: 'video'}), {
      program: function(made) { program = made; },
      fault: fail,
      started: function(made) {
        plan = made;
        // The progress of a video is that of its frames through the
        // encoders.
        progress.started(Object.assign({}, made, {rendered: made.kept}));
        var count = encodersFor(made.kept, made.fps);
        run = count > 1 ? made.fps : 2 * made.fps;
        ahead = count > 1 ? run : kEncoderAhead;
        for (var i = 0; i < count; i++) encoders.push(new Encoder(i));
        muxer = self.smirrelMuxer.open({format: job.format, codec: codec.muxer, fps: made.fps,
                                        write: file.write});
        muxed = mux();
        muxed.catch(fail);
      },
      ring: function(made) {
        ring = made;
        program.then(function(module) {
          heap = module['HEAPU8'];
          pump();
        });
      },
      frame: function(index) {
        announced = Math.max(announced, index + 1);
        pump();
      }
    });
    if (!heap) heap = (await program)['HEAPU8'];
    await new Promise(function(resolve) {
      drained = resolve;
      pump();
    });
    if (failure) throw failure;
    await Promise.all(encoders.map(function(encoder) { return encoder.codec.flush(); }));
    finished = true;
    wake();
    await muxed;
    if (failure) throw failure;
    await muxer.finish();
    return {blob: file.blob(codec.type), frames: frames};
  } catch (error) {
    fail(error);
    if (muxed) await muxed.catch(function() {});
    throw failure;
  } finally {
    clearInterval(watch);
    encoders.forEach(function(encoder) {
      if (encoder.codec.state != 'closed') encoder.codec.close();
    });
  }
}

async function gif(job) {
  var progress = tracker(2);
  var palette = null;
  await runProgram(Object.assign({}, job, {run: 'gif-count'}), {
    started: progress.started,
    progress: progress.progress,
    palette: function(entries) { palette = entries; }
  });
  var file = fileStore(), written = 0;
  var frames = await runProgram(Object.assign({}, job, {run: 'gif', palette: palette}), {
    started: progress.started,
    progress: progress.progress,
    bytes: function(piece) {
      file.write({data: piece, position: written});
      written += piece.length;
    }
  });
  return {blob: file.blob('image/gif'), frames: frames};
}

self.onmessage = function(event) {
  var data = event.data || {};
  if (data.threads) {
    var asked = threadAsks[data.threads.ask];
    delete threadAsks[data.threads.ask];
    if (asked) {
      asked(data.threads.ports.map(function(port, i) {
        return {port: port, id: data.threads.ids[i]};
      }));
    }
    return;
  }
  if (data.formats) {
    formats().then(function(found) { post({formats: found}); },
                   function() { post({formats: {mp4: false, webm: false}}); });
    return;
  }
  var job = data.job;
  if (!job) return;
  (job.format == 'gif' ? gif(job) : video(job)).then(function(made) {
    post({done: made});
  }, function(error) {
    post({failed: String(error && error.message || error)});
  });
};
