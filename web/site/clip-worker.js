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
// Frames the encoder may queue before the worker leaves the next in the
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
      part: guarded(calls.part),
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

// The encoded frames of a part of a video made in parts, kept until the
// parts before it are in the file: in the browser's own store for files
// every 16 MiB, so this worker holds no more than that of them.
function chunkStore() {
  var records = [], held = [], heldBytes = 0, blobs = [], size = 0;
  var store = function() {
    var blob = new Blob(held), at = size - heldBytes;
    blobs.push({at: at, blob: blob});
    records.forEach(function(record) {
      if (record.data) {
        record.data = null;
        record.blob = blobs.length - 1;
      }
    });
    held = [];
    heldBytes = 0;
  };
  return {
    records: records,
    add: function(chunk) {
      var data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      records.push({type: chunk.type, timestamp: chunk.timestamp, duration: chunk.duration,
                    at: size, size: data.length, data: data, blob: -1});
      held.push(data);
      size += data.length;
      heldBytes += data.length;
      if (heldBytes >= 16 << 20) store();
    },
    // The chunks of records[from] to records[to - 1].
    read: async function(from, to) {
      var chunks = [];
      for (var i = from; i < to;) {
        var record = records[i], j = i + 1;
        var bytes = record.data;
        if (!bytes) {
          while (j < to && !records[j].data && records[j].blob == record.blob) j++;
          var piece = blobs[record.blob], last = records[j - 1];
          bytes = new Uint8Array(await piece.blob.slice(record.at - piece.at,
                                                        last.at + last.size - piece.at)
                                     .arrayBuffer());
        } else {
          j = i + 1;
        }
        for (var k = i; k < j; k++) {
          var r = records[k];
          var data = r.data || bytes.subarray(r.at - record.at, r.at - record.at + r.size);
          chunks.push(new EncodedVideoChunk({type: r.type, timestamp: r.timestamp,
                                             duration: r.duration, data: data}));
        }
        i = j;
      }
      return chunks;
    }
  };
}

// A long video is made in parts, each with an encoder of its own: one
// browser's encoder is a single thread, which the program draws four
// times as fast as. A part has kPartFrames frames at least (each starts
// with its encoder's first, which costs the picture a little), and there
// are kMostParts at most. Each part's program starts once the one before
// it is ready (Firefox's workers, made many at once, may never start).
var kMostParts = 4;
var kPartFrames = 600;
function partsOf(kept) { return Math.max(1, Math.min(kMostParts, Math.floor(kept / kPartFrames))); }

// A video: each part's program puts its frames in its ring and goes on
// drawing; the frames go to the part's encoder as it takes them, and what
// the encoders make goes into the file part after part.
async function video(job) {
  load('mediabunny.js');
  load('clip-muxer.js');
  var codec = kCodecs[job.format];
  var file = fileStore(), progress = tracker(1);
  var plan = null, muxer = null, failure = null, lastWork = Date.now(), handed = 0;
  var parts = [], count = 0, runs = [], header = null;

  var fail = function(error) {
    failure = failure || error;
    parts.forEach(function(part) { part.stop(); });
  };

  // One part: its program, ring and encoder.
  var Part = function(index) {
    var part = this, waiter = null;
    part.store = chunkStore();
    part.first = 0;
    part.announced = 0;
    part.taken = 0;
    part.encoded = false;
    part.wake = function() {
      if (waiter) waiter();
      waiter = null;
    };
    part.more = function() { return new Promise(function(resolve) { waiter = resolve; }); };
    var ring = null, heap = null, encoder = null, program = null, drained = null;
    var heap32 = function() { return new Int32Array(heap.buffer); };
    part.stop = function() {
      if (ring && heap) {
        Atomics.store(heap32(), ring.stop >> 2, 1);
        Atomics.notify(heap32(), ring.taken >> 2);
      }
      if (drained) drained();
      part.wake();
    };
    // Hands the encoder the frames in the ring while it has room for them.
    var pump = function() {
      while (!failure && ring && heap && part.taken < part.announced &&
             encoder.encodeQueueSize < kEncoderAhead) {
        var at = ring.slots + ring.frameBytes * (part.taken % ring.frames);
        var bytes = heap.subarray(at, at + ring.frameBytes);
        var number = part.first + part.taken;
        var init = {format: 'BGRX', codedWidth: plan.width, codedHeight: plan.height,
                    timestamp: Math.round(number * 1e6 / plan.fps),
                    duration: Math.round(1e6 / plan.fps)};
        var frame;
        try {
          frame = new VideoFrame(bytes, init);
        } catch (error) {
          // An engine that takes no view of shared memory takes a copy.
          frame = new VideoFrame(bytes.slice(), init);
        }
        try {
          encoder.encode(frame, {keyFrame: part.taken % (2 * plan.fps) == 0});
        } catch (error) {
          fail(error);
        }
        frame.close();
        part.taken++;
        lastWork = Date.now();
        Atomics.add(heap32(), ring.taken >> 2, 1);
        Atomics.notify(heap32(), ring.taken >> 2);
        if (++handed % 16 == 0) progress.progress(handed);
      }
      if (drained && part.taken >= part.announced) drained();
    };
    var started = function(made) {
      encoder = new VideoEncoder({
        output: function(chunk, metadata) {
          lastWork = Date.now();
          if (part.store.records.length == 0) part.metadata = metadata;
          part.store.add(chunk);
          part.wake();
          pump();
        },
        error: fail
      });
      if (encoder.addEventListener) encoder.addEventListener('dequeue', pump);
      encoder.configure(encoderConfig(job.format, made.width, made.height, made.fps,
                                      made.bitrate));
    };
    part.start = function() {
      part.run = startRun();
      return part.run;
    };
    var startRun = () => runProgram(Object.assign({}, job, {run: 'video', part: index}), {
      program: function(made) {
        program = made;
        part.ready = made;
      },
      fault: fail,
      started: function(made) { return begin(made, started); },
      part: function(made) { part.first = made.first; },
      ring: function(made) {
        ring = made;
        program.then(function(module) {
          heap = module['HEAPU8'];
          pump();
        });
      },
      frame: function(index) {
        part.announced = Math.max(part.announced, index + 1);
        pump();
      }
    }).then(async function() {
      if (!heap) heap = (await program)['HEAPU8'];
      await new Promise(function(resolve) {
        drained = resolve;
        pump();
      });
      if (!failure) await encoder.flush();
    }).finally(function() {
      if (encoder && encoder.state != 'closed') encoder.close();
      part.encoded = true;
      part.wake();
    });
  };


  // The first part's plan: the muxer opens and the other parts start.
  var planned = null;
  var planning = new Promise(function(resolve) { planned = resolve; });
  var muxed = planning.then(function() { return mux(); });
  muxed.catch(fail);
  var begin = function(made, started) {
    if (!plan) {
      plan = made;
      count = partsOf(made.kept);
      for (var i = 1; i < count; i++) parts.push(new Part(i));
      progress.started(Object.assign({}, made, {rendered: made.kept}));
      muxer = self.smirrelMuxer.open({format: job.format, codec: codec.muxer, fps: made.fps,
                                      write: file.write});
      planned();
    }
    started(made);
    return count;
  };

  // The parts' frames into the file, in order; the header is the first
  // part's, which every other part's parameter sets must equal.
  var mux = async function() {
    for (var i = 0; i < count; i++) {
      var part = parts[i], next = 0;
      while (!failure) {
        if (next < part.store.records.length) {
          var upto = Math.min(part.store.records.length, next + 256);
          var chunks = await part.store.read(next, upto);
          for (var j = 0; j < chunks.length && !failure; j++) {
            var metadata = undefined;
            if (next + j == 0) {
              metadata = consistentMetadata(chunks[j], part.metadata);
              var sets = parameterSets(metadata);
              if (i == 0) {
                header = sets;
              } else if (header && sets && !(sameUnits(header.sps, sets.sps) &&
                                             sameUnits(header.pps, sets.pps))) {
                throw new Error('the parts of the clip were encoded with different settings');
              }
              if (i > 0) metadata = undefined;
            }
            await muxer.add(chunks[j], metadata);
          }
          next = upto;
          continue;
        }
        if (part.encoded && next >= part.store.records.length) break;
        await part.more();
      }
    }
  };

  var watch = setInterval(function() {
    if (Date.now() - lastWork > kStalledMs)
      fail(new Error('the browser\'s video encoder stopped answering'));
  }, 1000);
  try {
    parts.push(new Part(0));
    runs.push(parts[0].start());
    // The first part's plan tells how many parts there are.
    await Promise.race([planning, parts[0].run]);
    for (var i = 1; i < count && !failure; i++) {
      runs.push(parts[i].start());
      await Promise.race([parts[i].ready, parts[i].run]).catch(function() {});
    }
    await Promise.all(runs);
    if (failure) throw failure;
    await muxed;
    if (failure) throw failure;
    await muxer.finish();
    return {blob: file.blob(codec.type), frames: plan.kept};
  } catch (error) {
    fail(error);
    await Promise.allSettled(runs);
    throw failure;
  } finally {
    clearInterval(watch);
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
