// The clip maker's calls to the worker that runs it (ClipMain.cpp): each is
// proxied to the worker's own thread, where the video encoder lives; 'sync'
// ones return when the worker has handled them, 'async' ones at once. The
// worker provides Module.smirrelClip:
//   job               {kind: 'link' or 'script', bytes (a Uint8Array), run:
//                     'video', 'gif-count' or 'gif', format: 'mp4', 'webm' or
//                     'gif', scale, from, to (seconds as typed, '' for the
//                     start or the end), palette (256 0xAARRGGBB numbers,
//                     for 'gif')}
//   started({rendered, kept, width, height, fps, bitrate, bytes, seconds, cost:
//                     the expected cost in words})
//   ring({slots, frameBytes, frames, put, taken, stop}): byte offsets in
//                     HEAPU8 of the frames and of the three counters
//   frame(index)      frame `index` of the clip is in the ring
//   progress(rendered)
//   bytes(Uint8Array) a piece of the GIF
//   palette(array of 256 numbers)
//   finished(frames), failed(reason)

mergeInto(LibraryManager.library, {
  $SmirrelClip: {
    clip: function() { return Module['smirrelClip']; },
    // The numbers of ClipMain.cpp's Run and Format.
    runs: {'video': 1, 'gif-count': 2, 'gif': 3},
    formats: {'mp4': 1, 'webm': 2, 'gif': 3},
    text: function(field) { return new TextEncoder().encode(String(field || '')); }
  },

  smirrel_clip_job__deps: ['$SmirrelClip'],
  smirrel_clip_job__proxy: 'sync',
  smirrel_clip_job__sig: 'iii',
  smirrel_clip_job: function(fields, palette) {
    var job = SmirrelClip.clip()['job'];
    if (!job || !job['bytes']) return -1;
    // The fields' order of ClipMain.cpp's JobField.
    var values = [job['kind'] == 'link' ? 1 : 2, SmirrelClip.runs[job['run']] || 0,
                  SmirrelClip.formats[job['format']] || 0, job['scale'],
                  SmirrelClip.text(job['from']).length, SmirrelClip.text(job['to']).length];
    for (var i = 0; i < values.length; i++) HEAP32[(fields >> 2) + i] = values[i] | 0;
    var entries = job['palette'] || [];
    for (var j = 0; j < 256; j++) HEAPU32[(palette >> 2) + j] = (entries[j] || 0) >>> 0;
    return job['bytes'].length;
  },

  smirrel_clip_job_take__deps: ['$SmirrelClip'],
  smirrel_clip_job_take__proxy: 'sync',
  smirrel_clip_job_take__sig: 'viii',
  smirrel_clip_job_take: function(bytes, from, to) {
    var job = SmirrelClip.clip()['job'];
    HEAPU8.set(job['bytes'], bytes);
    HEAPU8.set(SmirrelClip.text(job['from']), from);
    HEAPU8.set(SmirrelClip.text(job['to']), to);
  },

  smirrel_clip_started__deps: ['$SmirrelClip'],
  smirrel_clip_started__proxy: 'sync',
  smirrel_clip_started__sig: 'viiiiidddi',
  smirrel_clip_started: function(rendered, kept, width, height, fps, bitrate, bytes, seconds,
                                 cost) {
    SmirrelClip.clip()['started']({
      rendered: rendered, kept: kept, width: width, height: height, fps: fps, bitrate: bitrate,
      bytes: bytes, seconds: seconds, cost: UTF8ToString(cost)});
  },

  smirrel_clip_ring__deps: ['$SmirrelClip'],
  smirrel_clip_ring__proxy: 'sync',
  smirrel_clip_ring__sig: 'viiii',
  smirrel_clip_ring: function(slots, frameBytes, frames, ring) {
    SmirrelClip.clip()['ring']({slots: slots, frameBytes: frameBytes, frames: frames, put: ring,
                                taken: ring + 4, stop: ring + 8});
  },

  smirrel_clip_frame__deps: ['$SmirrelClip'],
  smirrel_clip_frame__proxy: 'async',
  smirrel_clip_frame__sig: 'vi',
  smirrel_clip_frame: function(index) { SmirrelClip.clip()['frame'](index); },

  smirrel_clip_progress__deps: ['$SmirrelClip'],
  smirrel_clip_progress__proxy: 'async',
  smirrel_clip_progress__sig: 'vi',
  smirrel_clip_progress: function(rendered) { SmirrelClip.clip()['progress'](rendered); },

  smirrel_clip_bytes__deps: ['$SmirrelClip'],
  smirrel_clip_bytes__proxy: 'sync',
  smirrel_clip_bytes__sig: 'vii',
  smirrel_clip_bytes: function(bytes, size) {
    SmirrelClip.clip()['bytes'](HEAPU8.slice(bytes, bytes + size));
  },

  smirrel_clip_palette__deps: ['$SmirrelClip'],
  smirrel_clip_palette__proxy: 'sync',
  smirrel_clip_palette__sig: 'vi',
  smirrel_clip_palette: function(entries) {
    SmirrelClip.clip()['palette'](Array.from(HEAPU32.subarray(entries >> 2, (entries >> 2) + 256)));
  },

  smirrel_clip_finished__deps: ['$SmirrelClip'],
  smirrel_clip_finished__proxy: 'sync',
  smirrel_clip_finished__sig: 'vi',
  smirrel_clip_finished: function(frames) { SmirrelClip.clip()['finished'](frames); },

  smirrel_clip_failed__deps: ['$SmirrelClip'],
  smirrel_clip_failed__proxy: 'sync',
  smirrel_clip_failed__sig: 'vi',
  smirrel_clip_failed: function(reason) { SmirrelClip.clip()['failed'](UTF8ToString(reason)); }
});
