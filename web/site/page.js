// The page around Smirrel: its window frame, its alerts, its end. The
// display in the program (web_display.js) calls Module.smirrelPage.
'use strict';

var smirrelStats = {firstFrame: null, frames: 0};

var Module = (function() {
  var desktop = document.getElementById('desktop');
  var status = document.getElementById('status');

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

  function ended(message) {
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

  // The program's threads share memory, which only an isolated page has.
  if (window.crossOriginIsolated) {
    var program = document.createElement('script');
    program.src = 'smirrel.js';
    document.body.appendChild(program);
  } else {
    status.textContent =
        'Smirrel needs a page served with cross-origin isolation (web/serve.sh does that).';
  }

  return {
    smirrelPage: {openWindow: openWindow, closeWindow: closeWindow, showAlert: showAlert,
                  painted: painted},
    print: function(text) { console.log(text); },
    printErr: function(text) { console.error(text); },
    onExit: function() { ended(null); },
    onAbort: function(what) { ended('Smirrel has stopped: ' + what); }
  };
})();
