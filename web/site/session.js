// The page's sessions: the one the program records as it runs (a pointer
// script in the program's memory), shared as a link or saved as a file, and
// the one a link or a script file gives, which the program plays back.
// A file is played as a link is: the page reloads with it, kept for the
// tab meanwhile, so the program starts afresh. While a session plays, Stop
// and "Draw your own" are there at once. Every text from a link, a file or
// the program goes on the page as text.

export function smirrelSessions(notices, program) {
  // A file waiting for the reload that plays it: {name, data}, its bytes as
  // one character each.
  var kFileKey = 'smirrel-session-file';
  // Session files' own type (docs/session-formats.md); readers take any.
  var kSessionType = 'application/x-smirrel-session';

  var played = null;  // the session this page plays: {kind, bytes, name}
  var refused = false;  // and the program refused it: the page draws instead
  var stopping = false;  // Stop was pressed while it played
  var shown = null;   // the window's canvas, while it is there
  var byId = function(id) { return document.getElementById(id); };

  function bytesToText(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000)
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    return parts.join('');
  }

  function textToBytes(text) {
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) & 0xff;
    return bytes;
  }

  // The page's own address, without a fragment.
  function pageAddress() {
    return location.href.split('#')[0];
  }

  function reloadWithout(fragment) {
    if (fragment) history.replaceState(null, '', pageAddress());
    location.reload();
  }

  // The fragment as the link gave it: the browser writes some characters of
  // an address as %XX, which are put back, so that a bad one is reported as
  // it was typed. A session's own characters are never written so.
  function fragmentAsGiven(fragment) {
    try {
      return decodeURIComponent(fragment);
    } catch (e) {
      // A lone '%' or an escape that is not UTF-8: each run of escapes on
      // its own, and what is no escape as it stands.
      return fragment.replace(/(%[0-9A-Fa-f]{2})+/g, function(run) {
        try {
          return decodeURIComponent(run);
        } catch (e) {
          return run;
        }
      });
    }
  }

  // The session this load plays, if any: the file kept for it, or the
  // link's fragment (an empty one too: it is a link, if a bad one). The
  // program asks once, as it starts; the page asks before, to lay out the
  // session's choices.
  var taken = false;
  function toPlay() {
    if (taken) return played;
    taken = true;
    var kept = null;
    try {
      kept = sessionStorage.getItem(kFileKey);
      sessionStorage.removeItem(kFileKey);
    } catch (e) {}
    if (kept !== null) {
      try {
        var file = JSON.parse(kept);
        played = {kind: 'file', bytes: textToBytes(String(file.data)), name: String(file.name)};
      } catch (e) {
        played = null;
      }
    } else if (location.href.indexOf('#') >= 0) {
      var fragment = fragmentAsGiven(location.href.slice(location.href.indexOf('#') + 1));
      played = {kind: 'link', bytes: new TextEncoder().encode(fragment), name: 'the link'};
    }
    // An empty file is still a session to play (of no frames).
    return played;
  }

  // What the page calls the session it plays, in a sentence's words.
  function sessionName() {
    return played && played.kind == 'file' ? 'the session in ' + played.name :
                                             'the shared session';
  }
  function capital(text) {
    return text.charAt(0).toUpperCase() + text.slice(1);
  }

  // Stop, "Play it again" and "Draw your own", from the start of a played
  // session; Stop only while it plays.
  function choices(playing) {
    byId('session-choices').hidden = false;
    byId('stop').disabled = !playing;
  }

  // What the program says of the session it was given.
  function news(what) {
    var from = played && played.kind == 'file' ? 'This file' : 'This link';
    if (what.news == 'playing') {
      document.body.classList.add('playing');
      notices.drop('hint');
      notices.show('session', 'Playing ' + sessionName() +
                              ': the pointer draws nothing until it ends.');
      choices(true);
    } else if (what.news == 'refused') {
      refused = true;
      document.body.classList.remove('playing');
      byId('session-choices').hidden = true;
      notices.show('session', from + ' cannot be played: ' + what.text + '.');
    } else if (what.news == 'mismatch') {
      byId('session-check').textContent =
          'This browser drew a frame other than the one recorded (' + what.text + ').';
      byId('session-check').hidden = false;
    } else if (what.news == 'ended') {
      notices.show('session', capital(sessionName()) +
                              (stopping ? ' is stopped.' : ' has ended.'));
      choices(false);
      byId('play-again').focus();
    }
  }

  function stop() {
    var call = program() && program()['smirrelStop'];
    if (!call || stopping) return;
    stopping = call();
  }

  function download(blob, name) {
    var address = URL.createObjectURL(blob);
    var link = document.createElement('a');
    link.href = address;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(address); }, 60000);
  }

  function stamp() {
    return new Date().toISOString().slice(0, 19).replace(/[-:]/g, '').replace('T', '-');
  }

  // The program's recording so far, as bytes; null when there is none.
  function recording() {
    var take = program() && program()['smirrelRecording'];
    var made = take ? take() : null;
    return made && made.bytes;
  }

  function share() {
    var bytes = recording();
    var linkOf = program() && program()['smirrelLinkOf'];
    if (!bytes || !linkOf) {
      notices.show('shared', 'There is no session to share yet.');
      return;
    }
    var made = linkOf(bytes);
    if (made.error) {
      notices.show('shared', 'This session cannot be shared: ' + made.error + '.');
      return;
    }
    var address = pageAddress() + '#' + made.fragment;
    var offerAsText = function() {
      notices.drop('shared');
      var box = byId('link-box');
      byId('link-text').value = address;
      if (!box.open) box.showModal();
      byId('link-text').focus();
      byId('link-text').select();
    };
    var copied = navigator.clipboard && navigator.clipboard.writeText ?
        navigator.clipboard.writeText(address) : Promise.reject();
    copied.then(function() {
      notices.show('shared', 'The link to this session is copied to the clipboard (' +
                             address.length + ' characters).');
    }, offerAsText);
    if (navigator.share)
      navigator.share({title: 'Smirrel', text: 'A Smirrel session', url: address})
          .catch(function() {});
  }

  function saveSession() {
    var bytes = recording();
    if (!bytes) {
      notices.show('saved', 'There is no session to save yet.');
      return;
    }
    download(new Blob([bytes], {type: kSessionType}),
             'smirrel-session-' + stamp() + '.smirrel');
    notices.show('saved', 'The session is saved as a session file: drop it on this page to ' +
                          'play it.');
  }

  // The frame as the replay tool's --png gives it: the 320 x 200 frame, not
  // the window's last column, which is the view's colour.
  function savePicture() {
    if (!shown) return;
    // The program's encoder, not the browser's: the file is the one
    // `smirrel-replay --png` writes of the same frame, byte for byte.
    var pngOf = program() && program()['smirrelPngOf'];
    var width = Math.min(320, shown.width), height = shown.height;
    var png = null;
    try {
      if (pngOf) png = pngOf(shown.getContext('2d').getImageData(0, 0, width, height));
    } catch (e) {
      png = null;
    }
    if (!png) {
      notices.show('saved', 'This browser could not make a picture of the frame.');
      return;
    }
    download(new Blob([png], {type: 'image/png'}), 'smirrel-frame-' + stamp() + '.png');
    notices.show('saved', 'The frame shown is saved as a PNG picture.');
  }

  // The most bytes of a session the page keeps (WebRecording.h), as the
  // program says: the largest file it takes to play, so every saved
  // session plays.
  function recordingLimit() {
    return program() && program()['smirrelRecordingLimit'] || 0;
  }

  // A script file: kept for the reload, which plays it.
  function playFile(file) {
    var limit = recordingLimit();
    if (limit && file.size > limit) {
      notices.show('file', file.name + ' is too large to play (at most ' + (limit >> 20) +
                           ' MB).');
      return;
    }
    file.arrayBuffer().then(function(buffer) {
      if (keep({name: file.name, bytes: new Uint8Array(buffer)})) reloadWithout(true);
    }, function(error) {
      notices.show('file', file.name + ' cannot be read: ' +
                           (error && error.message || 'unknown reason') + '.');
    });
  }

  // Keeps the file for the next load; false, said, when the browser will not.
  function keep(session) {
    try {
      sessionStorage.setItem(kFileKey,
                             JSON.stringify({name: session.name, data: bytesToText(session.bytes)}));
      return true;
    } catch (e) {
      notices.show('file', session.name + ' is too large for this browser to keep for playing.');
      return false;
    }
  }

  function attach(element, canvas) {
    shown = canvas;
    element.addEventListener('smirrel-closed', function() { shown = null; });
  }

  // Past its limit the program keeps what it has, and says so once.
  function recordingFull() {
    notices.show('full', 'This session has grown past what the page keeps (' +
                         (recordingLimit() >> 20) + ' MiB of script): Share and Save hold it ' +
                         'up to here.');
  }

  function programEnded() {
    byId('session-choices').hidden = true;
    byId('session-check').hidden = true;
    if (byId('link-box').open) byId('link-box').close();
    notices.dropAllBut(null);
  }

  // The window's own controls: the page's window is there from the start.
  var frame = document.querySelector('.window');
  frame.querySelector('.share').addEventListener('click', share);
  frame.querySelector('.save-session').addEventListener('click', saveSession);
  frame.querySelector('.save-picture').addEventListener('click', savePicture);
  frame.querySelector('.open-session').addEventListener('click', function() {
    byId('file-picker').click();
  });
  byId('link-close').addEventListener('click', function() { byId('link-box').close(); });

  byId('file-picker').addEventListener('change', function(event) {
    var file = event.target.files[0];
    event.target.value = '';
    if (file) playFile(file);
  });
  var carriesFiles = function(event) {
    return event.dataTransfer && Array.prototype.indexOf.call(event.dataTransfer.types,
                                                              'Files') >= 0;
  };
  document.addEventListener('dragover', function(event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', function(event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    if (event.dataTransfer.files.length) playFile(event.dataTransfer.files[0]);
  });
  // The installed page opened with session files (the manifest's
  // file_handlers), where the browser has a launch queue: the first plays,
  // as a file dropped on the page does. Elsewhere nothing changes.
  if ('launchQueue' in window && window.launchQueue &&
      typeof window.launchQueue.setConsumer == 'function') {
    window.launchQueue.setConsumer(function(launch) {
      var handles = launch && launch.files;
      if (!handles || !handles.length) return;
      handles[0].getFile().then(playFile, function(error) {
        notices.show('file', 'The file cannot be read: ' +
                             (error && error.message || 'unknown reason') + '.');
      });
    });
  }
  byId('stop').addEventListener('click', stop);
  byId('play-again').addEventListener('click', function() {
    if (played && played.kind == 'file' && !keep(played)) return;
    location.reload();
  });
  byId('draw-own').addEventListener('click', function() { reloadWithout(true); });
  // A link pasted into this tab's address bar changes only the fragment.
  window.addEventListener('hashchange', function() { location.reload(); });

  // What a clip is made of: the session played, or the one drawn so far,
  // as {kind: 'link' or 'script', bytes}; null when there is none yet.
  function clipSource() {
    if (played && !refused)
      return {kind: played.kind == 'link' ? 'link' : 'script', bytes: played.bytes};
    var bytes = recording();
    return bytes ? {kind: 'script', bytes: bytes} : null;
  }

  return {toPlay: toPlay, news: news, attach: attach, programEnded: programEnded,
          recordingFull: recordingFull, clipSource: clipSource, download: download,
          stamp: stamp, playing: function() { return !!played && !refused; },
          // The page without the session it plays: a fresh start.
          leave: function() { reloadWithout(true); }};
}
