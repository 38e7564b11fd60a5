// The page's demo: the hint that says how to draw, true until the first
// press on the canvas, and the Watch control, which lets the ghost pointer
// draw by itself (the program's smirrelDemo, web_display.js) until it is
// pressed again or a press on the canvas takes over. Neither is offered
// while a shared session plays.

export var kHint =
    'Press and hold on the window to draw, or choose Watch to see it draw by itself.';

export function smirrelDemo(notices, program) {
  var watch = document.querySelector('.window .watch');

  function show(running) {
    watch.setAttribute('aria-pressed', running ? 'true' : 'false');
    if (running) {
      notices.drop('hint');
      notices.show('watch', 'Smirrel draws by itself: press on the window to take over, or ' +
                            'choose Watch again to stop it.');
    } else {
      notices.drop('watch');
    }
  }

  function toggle() {
    var start = watch.getAttribute('aria-pressed') != 'true';
    var demo = program() && program()['smirrelDemo'];
    // Any seed: a new drawing each time.
    if (demo && demo(start, Math.floor(Math.random() * 4294967296))) show(start);
  }

  watch.addEventListener('click', toggle);

  return {
    // A session plays: the window is not the visitor's, nor the ghost's.
    // Its place stays, so that nothing moves when it is offered again.
    playing: function() { watch.classList.add('unoffered'); },
    refused: function() { watch.classList.remove('unoffered'); },
    takenOver: function() { show(false); },
    ended: function() { watch.setAttribute('aria-pressed', 'false'); }
  };
}
