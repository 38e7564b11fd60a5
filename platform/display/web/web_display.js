// The page's half of the web display (WebDisplay.cpp). Everything here runs
// on the browser's main thread: the functions the worker calls are proxied
// here and return at once; input, paints and answers go back through the
// shared block that WebDisplay.cpp lays out.
//
// The page provides Module.smirrelPage:
//   openWindow({title, width, height}) -> {canvas, closeBox, element}
//   closeWindow(element)
//   showAlert({title, text, buttons, type}) -> Promise of the pressed index
//   painted(canvas)   after each frame is on the canvas (optional)
//   frameTime(ms)     each frame's time before its hand-over (optional)
//   session()         the session to play: {kind: 'link' or 'file', bytes
//                     (a Uint8Array), name}, or null (optional)
//   sessionNews({news: 'playing', 'refused', 'mismatch' or 'ended', text})
//                     what became of it (optional)
//   record            false: the session is not recorded (for measuring)
//   recordingFull()   the recording has reached its limit (optional)
//   demoTakenOver()   a press on the canvas has stopped the demo (optional)
// and may call, on its own thread, once the program has started:
//   Module.smirrelRecording()      the session so far: {bytes, full}, or null
//   Module.smirrelRecordingLimit   the most bytes of a session the page keeps
//   Module.smirrelLinkOf(bytes)    a script's link: {fragment} or {error}
//   Module.smirrelPngOf(image)     the PNG file's bytes of a canvas's ImageData,
//                     those the replay tool writes of the same frame, or null
//   Module.smirrelDemo(start, seed) the ghost starts drawing in the window
//                     with `seed`, or stops; false while a session plays
//   Module.smirrelStop()           a session being played stops where it is,
//                     as at its end; false when none plays
// Every pointer event on the canvas goes to the program, whose pilot decides
// what reaches the window: while a session plays, nothing; while the demo
// draws, only a press, which takes over.

mergeInto(LibraryManager.library, {
  $SmirrelWeb: {
    // Word offsets in the shared block.
    SIGNAL: 0, PAINTED: 2, ANSWER: 3, HEAD: 4, TAIL: 5, RING: 6,
    SLOTS: 4096, SLOT_WORDS: 6,
    POINTER: 1, CLOSE: 2, DEMO: 3, LEAVE: 4, STOP: 5,

    base: 0,  // the shared block, in words
    codes: null,  // B_MOUSE_DOWN, B_MOUSE_UP, B_MOUSE_MOVED
    windows: {},
    backlog: [],  // events that did not fit the ring yet
    retrying: false,
    frame: 0,  // the last frame handed over
    paintPending: false,
    session: null,  // the session taken from the page, until the program has it
    playing: false,  // a session plays: the demo is not offered

    page: function() { return Module['smirrelPage']; },

    // The program's recording so far: {bytes, full}, or null.
    recording: function() {
      var at = _smirrel_web_recording_copy();
      if (!at) return null;
      var size = HEAP32[at >> 2], full = HEAP32[(at >> 2) + 1] != 0;
      var bytes = HEAPU8.slice(at + 8, at + 8 + size);
      _smirrel_web_free(at);
      return {bytes: bytes, full: full};
    },

    // A script's bytes to {fragment} of a link, or {error}.
    linkOf: function(bytes) {
      var text = _smirrel_web_malloc(bytes.length || 1);
      if (!text) return {error: 'there is no memory for it'};
      HEAPU8.set(bytes, text);
      var at = _smirrel_web_link_of(text, bytes.length);
      _smirrel_web_free(text);
      if (!at) return {error: 'there is no memory for it'};
      var made = HEAP32[at >> 2] != 0, size = HEAP32[(at >> 2) + 1];
      var said = UTF8ToString(at + 8, size);
      _smirrel_web_free(at);
      return made ? {fragment: said} : {error: said};
    },

    // An ImageData's pixels to the bytes of their PNG file (WebPicture.cpp),
    // or null without memory.
    pngOf: function(image) {
      var pixels = image.data, at = _smirrel_web_malloc(pixels.length || 1);
      if (!at) return null;
      HEAPU8.set(pixels, at);
      var png = _smirrel_web_png_of(at, image.width, image.height);
      _smirrel_web_free(at);
      if (!png) return null;
      var bytes = HEAPU8.slice(png + 4, png + 4 + HEAP32[png >> 2]);
      _smirrel_web_free(png);
      return bytes;
    },

    // The Watch control, in the first window.
    watch: function(start, seed) {
      var w = SmirrelWeb, ids = Object.keys(w.windows);
      if (w.playing || !ids.length) return false;
      w.post({kind: w.DEMO, window: w.windows[ids[0]].id, what: start ? 1 : 0,
              buttons: seed | 0});
      return true;
    },

    // Stop, while a session plays.
    stop: function() {
      var w = SmirrelWeb, ids = Object.keys(w.windows);
      if (!w.playing || !ids.length) return false;
      w.post({kind: w.STOP, window: w.windows[ids[0]].id});
      return true;
    },

    signal: function() {
      Atomics.add(HEAP32, SmirrelWeb.base + SmirrelWeb.SIGNAL, 1);
      Atomics.notify(HEAP32, SmirrelWeb.base + SmirrelWeb.SIGNAL);
    },

    // Into the ring, in order; what does not fit waits for the next try.
    post: function(event) {
      var w = SmirrelWeb;
      if (event) w.backlog.push(event);
      var head = Atomics.load(HEAP32, w.base + w.HEAD) >>> 0;
      var tail = Atomics.load(HEAP32, w.base + w.TAIL) >>> 0;
      var moved = false;
      while (w.backlog.length && ((head - tail) >>> 0) < w.SLOTS) {
        var e = w.backlog.shift();
        var at = w.base + w.RING + (head % w.SLOTS) * w.SLOT_WORDS;
        HEAP32[at] = e.kind;
        HEAP32[at + 1] = e.window;
        HEAP32[at + 2] = e.what || 0;
        HEAP32[at + 3] = e.buttons || 0;
        HEAPF32[at + 4] = e.x || 0;
        HEAPF32[at + 5] = e.y || 0;
        head = (head + 1) >>> 0;
        Atomics.store(HEAP32, w.base + w.HEAD, head | 0);
        moved = true;
      }
      if (moved) w.signal();
      if (w.backlog.length && !w.retrying) {
        w.retrying = true;
        setTimeout(function() {
          w.retrying = false;
          w.post(null);
        }, 4);
      }
    },

    // Canvas pixels to window coordinates.
    where: function(win, event) {
      var rect = win.canvas.getBoundingClientRect();
      return {
        x: (event.clientX - rect.left) * win.width / rect.width,
        y: (event.clientY - rect.top) * win.height / rect.height
      };
    },

    pointer: function(win, what, event) {
      var at = SmirrelWeb.where(win, event);
      // The DOM's button bits are the toolkit's: primary 1, secondary 2,
      // tertiary 4.
      SmirrelWeb.post({kind: SmirrelWeb.POINTER, window: win.id, what: what,
                       buttons: event.buttons & 7, x: at.x, y: at.y});
    },

    listen: function(win) {
      var w = SmirrelWeb, canvas = win.canvas, codes = w.codes;
      canvas.addEventListener('pointerdown', function(event) {
        canvas.setPointerCapture(event.pointerId);
        event.preventDefault();
        w.pointer(win, codes.down, event);
      });
      canvas.addEventListener('pointermove', function(event) {
        // Another button pressed or released while one is held.
        if (event.button >= 0) {
          w.pointer(win, (event.buttons & (1 << event.button)) ? codes.down : codes.up, event);
          return;
        }
        var all = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
        if (!all.length) all = [event];
        for (var i = 0; i < all.length; i++) w.pointer(win, codes.moved, all[i]);
      });
      var up = function(event) { w.pointer(win, codes.up, event); };
      canvas.addEventListener('pointerup', up);
      canvas.addEventListener('pointercancel', up);
      canvas.addEventListener('pointerleave', function(event) {
        if (event.buttons) return;  // captured: the moves go on
        // The display puts it where every display does (PointerLeave.h).
        var at = w.where(win, event);
        w.post({kind: w.LEAVE, window: win.id, x: at.x, y: at.y});
      });
      canvas.addEventListener('contextmenu', function(event) { event.preventDefault(); });
      win.closeBox.addEventListener('click', function() {
        w.post({kind: w.CLOSE, window: win.id});
      });
    },

    // Every waiting frame goes on its canvas, then the worker hears of it.
    paint: function() {
      var w = SmirrelWeb;
      w.paintPending = false;
      for (var id in w.windows) {
        var win = w.windows[id];
        if (!win.dirty) continue;
        win.dirty = false;
        win.context.putImageData(win.image, 0, 0);
        var page = w.page();
        if (page && page['painted']) page['painted'](win.canvas);
      }
      Atomics.store(HEAP32, w.base + w.PAINTED, w.frame | 0);
      w.signal();
    },

    schedulePaint: function() {
      var w = SmirrelWeb;
      if (w.paintPending) return;
      w.paintPending = true;
      // A hidden page gets no animation frames; the program must not stop.
      if (document.hidden) setTimeout(w.paint, 100);
      else requestAnimationFrame(w.paint);
    }
  },

  smirrel_web_attach__deps: ['$SmirrelWeb'],
  smirrel_web_attach__proxy: 'sync',
  smirrel_web_attach__sig: 'iiiiii',
  smirrel_web_attach: function(shared, down, up, moved, recordingLimit) {
    if (typeof document === 'undefined' || !SmirrelWeb.page()) return 0;
    SmirrelWeb.base = shared >> 2;
    SmirrelWeb.codes = {down: down, up: up, moved: moved};
    // What the page asks of the program on its own thread.
    Module['smirrelRecording'] = SmirrelWeb.recording;
    Module['smirrelRecordingLimit'] = recordingLimit;
    Module['smirrelLinkOf'] = SmirrelWeb.linkOf;
    Module['smirrelPngOf'] = SmirrelWeb.pngOf;
    Module['smirrelDemo'] = SmirrelWeb.watch;
    Module['smirrelStop'] = SmirrelWeb.stop;
    return 1;
  },

  smirrel_web_open_window__deps: ['$SmirrelWeb'],
  smirrel_web_open_window__proxy: 'sync',
  smirrel_web_open_window__sig: 'viiii',
  smirrel_web_open_window: function(id, title, width, height) {
    var made = SmirrelWeb.page()['openWindow']({title: UTF8ToString(title), width: width,
                                                height: height});
    var canvas = made['canvas'];
    canvas.width = width;
    canvas.height = height;
    var context = canvas.getContext('2d', {alpha: false});
    var win = {id: id, width: width, height: height, canvas: canvas, closeBox: made['closeBox'],
               element: made['element'], context: context,
               image: context.createImageData(width, height), dirty: false};
    SmirrelWeb.windows[id] = win;
    SmirrelWeb.listen(win);
  },

  smirrel_web_close_window__deps: ['$SmirrelWeb'],
  smirrel_web_close_window__proxy: 'sync',
  smirrel_web_close_window__sig: 'vi',
  smirrel_web_close_window: function(id) {
    var win = SmirrelWeb.windows[id];
    if (!win) return;
    delete SmirrelWeb.windows[id];
    SmirrelWeb.page()['closeWindow'](win.element);
  },

  smirrel_web_present__deps: ['$SmirrelWeb'],
  smirrel_web_present__proxy: 'sync',
  smirrel_web_present__sig: 'viiiiiii',
  smirrel_web_present: function(id, bits, width, height, bytesPerRow, frame, workMicros) {
    var w = SmirrelWeb, win = w.windows[id];
    var page = w.page();
    if (workMicros >= 0 && page && page['frameTime']) page['frameTime'](workMicros / 1000);
    w.frame = frame >>> 0;
    if (win) {
      // Blue, green, red, alpha rows to the canvas's red, green, blue, alpha;
      // the canvas is opaque whatever the alpha says.
      var out = win.image.data, rows = Math.min(height, win.height);
      var columns = Math.min(width, win.width);
      for (var y = 0; y < rows; y++) {
        var from = bits + y * bytesPerRow, to = y * win.width * 4;
        for (var x = 0; x < columns; x++, from += 4, to += 4) {
          out[to] = HEAPU8[from + 2];
          out[to + 1] = HEAPU8[from + 1];
          out[to + 2] = HEAPU8[from];
          out[to + 3] = 255;
        }
      }
      win.dirty = true;
    }
    w.schedulePaint();
  },

  smirrel_web_show_alert__deps: ['$SmirrelWeb'],
  smirrel_web_show_alert__proxy: 'sync',
  smirrel_web_show_alert__sig: 'viiiii',
  smirrel_web_show_alert: function(title, text, buttons, count, type) {
    var labels = [];
    for (var i = 0; i < count; i++) labels.push(UTF8ToString(HEAP32[(buttons >> 2) + i]));
    var answer = function(index) {
      var w = SmirrelWeb;
      if (!(index >= 0 && index < count)) index = count - 1;
      Atomics.store(HEAP32, w.base + w.ANSWER, index);
      w.signal();
    };
    Promise.resolve()
        .then(function() {
          return SmirrelWeb.page()['showAlert']({title: UTF8ToString(title),
                                                 text: UTF8ToString(text), buttons: labels,
                                                 type: type});
        })
        .then(answer, function() { answer(-1); });
  },

  smirrel_web_records__deps: ['$SmirrelWeb'],
  smirrel_web_records__proxy: 'sync',
  smirrel_web_records__sig: 'i',
  smirrel_web_records: function() {
    return SmirrelWeb.page()['record'] === false ? 0 : 1;
  },

  smirrel_web_session_size__deps: ['$SmirrelWeb'],
  smirrel_web_session_size__proxy: 'sync',
  smirrel_web_session_size__sig: 'ii',
  smirrel_web_session_size: function(kind) {
    var page = SmirrelWeb.page(), session = page['session'] ? page['session']() : null;
    if (!session) return -1;
    SmirrelWeb.session = session;
    SmirrelWeb.playing = true;
    HEAP32[kind >> 2] = session['kind'] == 'link' ? 1 : 2;
    return session['bytes'].length;
  },

  smirrel_web_session_take__deps: ['$SmirrelWeb'],
  smirrel_web_session_take__proxy: 'sync',
  smirrel_web_session_take__sig: 'viii',
  smirrel_web_session_take: function(bytes, name, nameRoom) {
    var session = SmirrelWeb.session;
    SmirrelWeb.session = null;
    HEAPU8.set(session['bytes'], bytes);
    stringToUTF8(session['name'] || '', name, nameRoom);
  },

  smirrel_web_session_news__deps: ['$SmirrelWeb'],
  smirrel_web_session_news__proxy: 'sync',
  smirrel_web_session_news__sig: 'vii',
  smirrel_web_session_news: function(news, text) {
    var name = ['', 'playing', 'refused', 'mismatch', 'ended'][news];
    if (name == 'refused') SmirrelWeb.playing = false;
    var page = SmirrelWeb.page();
    if (page['sessionNews']) page['sessionNews']({news: name, text: UTF8ToString(text)});
  },

  smirrel_web_recording_full__deps: ['$SmirrelWeb'],
  smirrel_web_recording_full__proxy: 'async',
  smirrel_web_recording_full__sig: 'v',
  smirrel_web_recording_full: function() {
    var page = SmirrelWeb.page();
    if (page['recordingFull']) page['recordingFull']();
  },

  smirrel_web_demo_taken_over__deps: ['$SmirrelWeb'],
  smirrel_web_demo_taken_over__proxy: 'async',
  smirrel_web_demo_taken_over__sig: 'v',
  smirrel_web_demo_taken_over: function() {
    var page = SmirrelWeb.page();
    if (page['demoTakenOver']) page['demoTakenOver']();
  },

  smirrel_web_open_page__proxy: 'sync',
  smirrel_web_open_page__sig: 'ii',
  smirrel_web_open_page: function(address) {
    var url;
    try {
      url = new URL(UTF8ToString(address));
    } catch (e) {
      return 0;
    }
    if (url.protocol != 'https:' && url.protocol != 'http:') return 0;
    // Its own tab, which cannot reach back into this one.
    window.open(url.href, '_blank', 'noopener');
    return 1;
  }
});
