// The page's demo: a one-line hint that says how to draw, there until the
// first press on the canvas, and the Watch control, which lets the ghost
// pointer draw by itself (Module.smirrelDemo, web_display.js) until it is
// pressed again or a press on the canvas takes over. Neither is offered
// while a shared session plays.
'use strict';

function smirrelDemo() {
  var hint = document.getElementById('hint');
  var watch = null;  // the window's Watch button, while it is there

  function show(running) {
    if (watch) watch.setAttribute('aria-pressed', running ? 'true' : 'false');
  }

  function toggle() {
    var start = watch.getAttribute('aria-pressed') != 'true';
    var demo = typeof Module == 'object' && Module['smirrelDemo'];
    // Any seed: a new drawing each time.
    if (demo && demo(start, Math.floor(Math.random() * 4294967296))) show(start);
  }

  function attach(element, canvas) {
    var playing = document.body.classList.contains('playing');
    watch = element.querySelector('.watch');
    watch.hidden = playing;
    hint.hidden = playing;
    watch.addEventListener('click', toggle);
    canvas.addEventListener('pointerdown', function() { hint.hidden = true; });
    element.addEventListener('smirrel-closed', function() {
      hint.hidden = true;
      watch = null;
    });
  }

  return {attach: attach, takenOver: function() { show(false); }};
}
