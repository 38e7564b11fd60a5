// The page around Smirrel: its window frame, its alerts, its end, what it
// says, and the session it records, shares, saves and plays back. The
// build bundles this file with the modules it imports into the site's
// page.js, which sets no global of its own but the two below; the program
// (smirrel.js) adds only its factory, createSmirrel, and keeps the rest in
// its module object. The display in the program (web_display.js) calls the
// module object's smirrelPage. Whatever comes from a link, a file or the
// clipboard reaches the page as text only.

import {smirrelClips} from './clip.js';
import {kHint, smirrelDemo} from './demo.js';
import {smirrelNotices} from './notices.js';
import {smirrelSessions} from './session.js';
import {smirrelSite} from './site.js';

// What the tests and the measurements read: the time of the first painted
// frame, the frames painted, and the last frames' times in ms (from the
// previous frame's paint to this one's hand-over, by performance.now() in
// the program's worker).
var stats = {firstFrame: null, frames: 0, frameTimes: []};
window.smirrelStats = stats;

var byId = function(id) { return document.getElementById(id); };
var frame = document.querySelector('.window');
// A second window of the program's, should it open one: the frame alone.
var spare = frame.cloneNode(true);
spare.querySelectorAll('.share, .tools').forEach(function(part) { part.remove(); });

var program = null;  // the program's module object, once it is loading
var loaded = function() { return program; };
var notices = smirrelNotices(byId('notice'));
var sessions = smirrelSessions(notices, loaded);
var clips = smirrelClips(sessions);
var demo = smirrelDemo(notices, loaded);

// A session to play is known before the program starts: its choices are
// laid out at once, and nothing the page offers for drawing is.
if (sessions.toPlay()) {
  notices.show('session', 'Opening the session…');
  byId('session-choices').hidden = false;
  demo.playing();
} else {
  notices.show('hint', kHint);
}

// A press of one's own on the canvas changes the session: what was said of
// it before, and the hint, no longer hold.
frame.querySelector('canvas').addEventListener('pointerdown', function() {
  if (!sessions.playing()) notices.drop('hint', 'saved', 'shared', 'file', 'session', 'watch');
});

function openWindow(shape) {
  var element = frame;
  if (frame.dataset.open) {
    element = spare.cloneNode(true);
    frame.parentNode.appendChild(element);
  }
  element.dataset.open = 'yes';
  element.classList.remove('closed');
  var title = element.querySelector('.title');
  title.textContent = shape.title;
  if (element != frame) {
    title.id = 'window-title-' + document.querySelectorAll('.window').length;
    element.setAttribute('aria-labelledby', title.id);
  }
  element.style.setProperty('--content-width', shape.width);
  element.style.setProperty('--content-height', shape.height);
  var canvas = element.querySelector('canvas');
  if (element == frame) sessions.attach(element, canvas);
  return {canvas: canvas, closeBox: element.querySelector('.close-box'), element: element};
}

// The page's window keeps its place, hidden; another one goes.
function closeWindow(element) {
  element.dispatchEvent(new Event('smirrel-closed'));
  delete element.dataset.open;
  if (element == frame) element.classList.add('closed');
  else element.remove();
}

// Resolves with the index of the pressed button; Escape is the last one.
function showAlert(alert) {
  var dialog = byId('alert');
  byId('alert-title').textContent = alert.title;
  byId('alert-text').textContent = alert.text;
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

var running = null;  // resolves at the first painted frame
var ran = new Promise(function(resolve) { running = resolve; });

function painted() {
  if (stats.firstFrame === null) {
    stats.firstFrame = performance.now();
    running();
  }
  stats.frames++;
}

function frameTime(ms) {
  stats.frameTimes.push(ms);
  if (stats.frameTimes.length > 1000) stats.frameTimes.shift();
}

function news(what) {
  if (what.news == 'playing') demo.playing();
  if (what.news == 'refused') demo.refused();
  sessions.news(what);
}

function ended(message) {
  sessions.programEnded();
  clips.programEnded();
  demo.ended();
  document.querySelectorAll('.window[data-open]').forEach(closeWindow);
  var dialog = byId('alert');
  if (dialog.open) dialog.close();
  var box = byId('ended');
  if (message) byId('ended-title').textContent = message;
  box.hidden = false;
  byId('restart').focus();
}

// A fresh start: no link, no file, whatever was played before.
byId('restart').addEventListener('click', sessions.leave);

// Every file of the page is asked for with the build's name, so that the
// site's service worker answers with the files of this build only.
var build = document.querySelector('meta[name="smirrel-build"]').content;
function ofThisBuild(file) { return file + '?v=' + encodeURIComponent(build); }

function startProgram() {
  program = {
    smirrelPage: {openWindow: openWindow, closeWindow: closeWindow, showAlert: showAlert,
                  painted: painted, frameTime: frameTime, session: sessions.toPlay,
                  sessionNews: news, recordingFull: sessions.recordingFull,
                  demoTakenOver: demo.takenOver,
                  // Measurements compare the frame's time without the recorder.
                  record: !window.smirrelWithoutRecording},
    locateFile: ofThisBuild,
    print: function(text) { console.log(text); },
    printErr: function(text) { console.error(text); },
    onExit: function() { ended(null); },
    onAbort: function(what) { ended('Smirrel has stopped: ' + what); }
  };
  window.smirrelProgram = program;
  var script = document.createElement('script');
  script.src = ofThisBuild('smirrel.js');
  script.onload = function() {
    // Its promise fails when the program stops, which onAbort has said.
    Promise.resolve(window.createSmirrel(program)).catch(function() {});
  };
  script.onerror = function() {
    notices.show('error', 'Smirrel cannot start: its program could not be loaded.');
  };
  document.head.appendChild(script);
  return ran;
}

smirrelSite(notices, build, startProgram)();
