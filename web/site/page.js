// The page around Smirrel: its window frame, its alerts, its end, and the
// session it records, shares, saves and plays back. The display in the
// program (web_display.js) calls Module.smirrelPage. Whatever comes from a
// link, a file or the clipboard reaches the page as text only.
'use strict';

// What the tests and the measurements read: the time of the first painted
// frame, the frames painted, and the last frames' times in ms (from the
// previous frame's paint to this one's hand-over, by performance.now() in
// the program's worker).
var smirrelStats = {firstFrame: null, frames: 0, frameTimes: []};

var Module = (function() {
  var desktop = document.getElementById('desktop');
  var status = document.getElementById('status');
  var sessions = smirrelSessions();
  var clips = smirrelClips(sessions);
  var demo = smirrelDemo();

  // The largest whole scale that fits the viewport, at least 1.
  function fitScale(width, height) {
    var room = Math.min((window.innerWidth - 64) / width, (window.innerHeight - 128) / height);
    return Math.max(1, Math.floor(room));
  }

  function openWindow(shape) {
    var element = document.getElementById('window-template').content.firstElementChild
                      .cloneNode(true);
    var title = element.querySelector('.title');
    title.textContent = shape.title;
    title.id = 'window-title-' + desktop.querySelectorAll('.window').length;
    element.setAttribute('aria-labelledby', title.id);
    var canvas = element.querySelector('canvas');
    var resize = function() {
      var scale = fitScale(shape.width, shape.height);
      canvas.style.width = shape.width * scale + 'px';
      canvas.style.height = shape.height * scale + 'px';
    };
    resize();
    window.addEventListener('resize', resize);
    element.addEventListener('smirrel-closed', function() {
      window.removeEventListener('resize', resize);
    });
    status.hidden = true;
    desktop.insertBefore(element, status);
    sessions.attach(element, canvas);
    clips.attach(element);
    demo.attach(element, canvas);
    return {canvas: canvas, closeBox: element.querySelector('.close-box'), element: element};
  }

  function closeWindow(element) {
    element.dispatchEvent(new Event('smirrel-closed'));
    element.remove();
  }

  // Resolves with the index of the pressed button; Escape is the last one.
  function showAlert(alert) {
    var dialog = document.getElementById('alert');
    document.getElementById('alert-title').textContent = alert.title;
    document.getElementById('alert-text').textContent = alert.text;
    var row = dialog.querySelector('.buttons');
    row.replaceChildren();
    alert.buttons.forEach(function(label, index) {
      var button = document.createElement('button');
      button.value = String(index);
      button.textContent = label;
      row.appendChild(button);
    });
    dialog.returnValue = '';
    dialog.showModal();
    row.lastElementChild.focus();
    return new Promise(function(resolve) {
      dialog.addEventListener('close', function() {
        var index = parseInt(dialog.returnValue, 10);
        resolve(index >= 0 && index < alert.buttons.length ? index : alert.buttons.length - 1);
      }, {once: true});
    });
  }

  function painted() {
    if (smirrelStats.firstFrame === null) smirrelStats.firstFrame = performance.now();
    smirrelStats.frames++;
  }

  function frameTime(ms) {
    smirrelStats.frameTimes.push(ms);
    if (smirrelStats.frameTimes.length > 1000) smirrelStats.frameTimes.shift();
  }

  function ended(message) {
    sessions.programEnded();
    clips.programEnded();
    desktop.querySelectorAll('.window').forEach(closeWindow);
    var dialog = document.getElementById('alert');
    if (dialog.open) dialog.close();
    status.hidden = true;
    var box = document.getElementById('ended');
    if (message) box.querySelector('p').textContent = message;
    box.hidden = false;
    document.getElementById('restart').focus();
  }

  document.getElementById('restart').addEventListener('click', function() {
    location.reload();
  });

  // Every file of the page is asked for with the build's name, so that the
  // site's service worker answers with the files of this build only.
  var build = document.querySelector('meta[name="smirrel-build"]').content;
  function ofThisBuild(file) { return file + '?v=' + encodeURIComponent(build); }

  function startProgram() {
    var program = document.createElement('script');
    program.src = ofThisBuild('smirrel.js');
    document.body.appendChild(program);
  }

  // The one reload into the service worker's isolation, remembered for the
  // tab so that a browser that does not honour it gets no loop.
  var kReloadKey = 'smirrel-reloaded-for-isolation';
  function reloadedOnce() {
    try {
      return sessionStorage.getItem(kReloadKey) !== null;
    } catch (e) {
      return true;
    }
  }
  function reloadOnce() {
    sessionStorage.setItem(kReloadKey, '1');
    location.reload();
  }

  var kNoWorker = 'This browser allows this page no service worker (a private window, or an ' +
      'address that is neither https nor localhost), and Smirrel needs one for the ' +
      'cross-origin isolation its threads use: open the site over https or on localhost, ' +
      'or serve it with the isolation headers as web/serve.sh does.';
  var kNotIsolated = 'Smirrel needs cross-origin isolation for its threads, and this browser ' +
      'did not give it to the page: serve the site with the isolation headers, as ' +
      'web/serve.sh does.';

  // The program's threads share memory, which only an isolated page has. The
  // site's service worker gives the page that on any static host, and keeps
  // the files for offline use where the host isolates the page itself.
  var workers = window.isSecureContext && 'serviceWorker' in navigator;
  var registered = workers ? navigator.serviceWorker.register('sw.js') : Promise.reject();
  if (window.crossOriginIsolated) {
    try {
      sessionStorage.removeItem(kReloadKey);
    } catch (e) {}
    // A new build, if the host has one, is fetched for the next visit.
    registered.then(function(registration) { return registration.update(); })
        .catch(function() {});
    startProgram();
  } else {
    registered.then(function() {
      if (reloadedOnce()) {
        status.textContent = kNotIsolated;
        return;
      }
      // Once the worker is active, the next load of the page goes through it.
      return navigator.serviceWorker.ready.then(reloadOnce);
    }, function() {
      status.textContent = kNoWorker;
    });
  }

  return {
    smirrelPage: {openWindow: openWindow, closeWindow: closeWindow, showAlert: showAlert,
                  painted: painted, frameTime: frameTime, session: sessions.toPlay,
                  sessionNews: sessions.news, recordingFull: sessions.recordingFull,
                  demoTakenOver: demo.takenOver,
                  // Measurements compare the frame's time without the recorder.
                  record: !window.smirrelWithoutRecording},
    locateFile: ofThisBuild,
    print: function(text) { console.log(text); },
    printErr: function(text) { console.error(text); },
    onExit: function() { ended(null); },
    onAbort: function(what) { ended('Smirrel has stopped: ' + what); }
  };
})();
