// The clip maker's calls to the worker that runs it (ClipMain.cpp): each is
// proxied to the worker's own thread, where the video encoder lives, and
// returns at once. The worker provides Module.smirrelClip:
//   job               {kind: 'link' or 'script', bytes (a Uint8Array), run:
//                     'video', 'gif-count' or 'gif', scale, every, fps,
//                     from, to (frames; to -1 for the end), palette (256
//                     0xAARRGGBB numbers, for 'gif')}
//   started(total, kept), progress(rendered)
//   frame({bgra, width, height, index})   a copy of the frame's bytes
//   waiting()         frames handed over that the encoder has not taken
//   bytes(Uint8Array) a piece of the GIF
//   palette(array of 256 numbers)
//   finished(frames), failed(reason)

mergeInto(LibraryManager.library, {
  $SmirrelClip: {
    clip: function() { return Module['smirrelClip']; },
    // The fields' order of ClipMain.cpp's JobField.
    runs: {'video': 1, 'gif-count': 2, 'gif': 3}
  },

  smirrel_clip_job__deps: ['$SmirrelClip'],
  smirrel_clip_job__proxy: 'sync',
  smirrel_clip_job__sig: 'iii',
  smirrel_clip_job: function(fields, palette) {
    var job = SmirrelClip.clip()['job'];
    if (!job || !job['bytes']) return -1;
    var values = [job['kind'] == 'link' ? 1 : 2, SmirrelClip.runs[job['run']] || 0,
                  job['scale'], job['every'], job['from'], job['to'], job['fps']];
    for (var i = 0; i < values.length; i++) HEAP32[(fields >> 2) + i] = values[i] | 0;
    var entries = job['palette'] || [];
    for (var j = 0; j < 256; j++) HEAPU32[(palette >> 2) + j] = (entries[j] || 0) >>> 0;
    return job['bytes'].length;
  },

  smirrel_clip_job_take__deps: ['$SmirrelClip'],
  smirrel_clip_job_take__proxy: 'sync',
  smirrel_clip_job_take__sig: 'vi',
  smirrel_clip_job_take: function(bytes) {
    HEAPU8.set(SmirrelClip.clip()['job']['bytes'], bytes);
  },

  smirrel_clip_started__deps: ['$SmirrelClip'],
  smirrel_clip_started__proxy: 'sync',
  smirrel_clip_started__sig: 'vii',
  smirrel_clip_started: function(total, kept) { SmirrelClip.clip()['started'](total, kept); },

  smirrel_clip_progress__deps: ['$SmirrelClip'],
  smirrel_clip_progress__proxy: 'sync',
  smirrel_clip_progress__sig: 'vi',
  smirrel_clip_progress: function(rendered) { SmirrelClip.clip()['progress'](rendered); },

  smirrel_clip_frame__deps: ['$SmirrelClip'],
  smirrel_clip_frame__proxy: 'sync',
  smirrel_clip_frame__sig: 'viiii',
  smirrel_clip_frame: function(bgra, width, height, index) {
    SmirrelClip.clip()['frame']({bgra: HEAPU8.slice(bgra, bgra + width * height * 4),
                                 width: width, height: height, index: index});
  },

  smirrel_clip_waiting__deps: ['$SmirrelClip'],
  smirrel_clip_waiting__proxy: 'sync',
  smirrel_clip_waiting__sig: 'i',
  smirrel_clip_waiting: function() { return SmirrelClip.clip()['waiting']() | 0; },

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
