// The page's sessions: the one the program records as it runs (a pointer
// script in the program's memory), shared as a link or saved as a file, and
// the one a link or a script file gives, which the program plays back.
// A file is played as a link is: the page reloads with it, kept for the
// tab meanwhile, so the program starts afresh. Every text from a link, a
// file or the program goes on the page as text.
'use strict';

function smirrelSessions() {
  // A file waiting for the reload that plays it: {name, data}, its bytes as
  // one character each.
  var kFileKey = 'smirrel-session-file';
  // Session files' own type (docs/session-formats.md); readers take any.
  var kSessionType = 'application/x-smirrel-session';

  var played = null;  // the session this page plays: {kind, bytes, name}
  var refused = false;  // and the program refused it: the page draws instead
  var shown = null;   // the window's canvas, while it is there
  var byId = function(id) { return document.getElementById(id); };

  function say(text) {
    var notice = byId('notice');
    notice.textContent = text;
    notice.hidden = !text;
  }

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

  // The program asks once, as it starts: the file kept for this load, or
  // the link's fragment (an empty one too: it is a link, if a bad one).
  function toPlay() {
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
      var fragment = location.href.slice(location.href.indexOf('#') + 1);
      played = {kind: 'link', bytes: new TextEncoder().encode(fragment), name: 'the link'};
    }
    // An empty file is still a session to play (of no frames).
    return played;
  }

  function showSession(text, withChoices) {
    byId('session').hidden = false;
    byId('session-text').textContent = text;
    byId('session-end').hidden = !withChoices;
  }

  // What the program says of the session it was given.
  function news(what) {
    var from = played && played.kind == 'file' ? 'This file' : 'This link';
    if (what.news == 'playing') {
      document.body.classList.add('playing');
      showSession('Playing a shared session: the pointer draws nothing until it ends.', false);
    } else if (what.news == 'refused') {
      refused = true;
      document.body.classList.remove('playing');
      showSession(from + ' cannot be played: ' + what.text + '.', false);
    } else if (what.news == 'mismatch') {
      byId('session-check').textContent =
          'This browser drew a frame other than the one recorded (' + what.text + ').';
      byId('session-check').hidden = false;
    } else if (what.news == 'ended') {
      showSession('The shared session has ended.', true);
      byId('play-again').focus();
    }
  }

  // The program's recording so far, as bytes; null when there is none.
  function recording() {
    var take = typeof Module == 'object' && Module['smirrelRecording'];
    var made = take ? take() : null;
    return made && made.bytes;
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

  function share() {
    var bytes = recording();
    var linkOf = typeof Module == 'object' && Module['smirrelLinkOf'];
    if (!bytes || !linkOf) {
      say('There is no session to share yet.');
      return;
    }
    var made = linkOf(bytes);
    if (made.error) {
      say('This session cannot be shared: ' + made.error + '.');
      return;
    }
    var address = pageAddress() + '#' + made.fragment;
    var box = byId('link-box');
    box.hidden = true;
    var offerAsText = function() {
      byId('link-text').value = address;
      box.hidden = false;
      byId('link-text').select();
      say('This browser does not let the page copy to the clipboard: copy the link below ' +
          'to share this session.');
    };
    var copied = navigator.clipboard && navigator.clipboard.writeText ?
        navigator.clipboard.writeText(address) : Promise.reject();
    copied.then(function() {
      say('The link to this session is copied to the clipboard (' + address.length +
          ' characters).');
    }, offerAsText);
    if (navigator.share)
      navigator.share({title: 'Smirrel', text: 'A Smirrel session', url: address})
          .catch(function() {});
  }

  function saveSession() {
    var bytes = recording();
    if (!bytes) {
      say('There is no session to save yet.');
      return;
    }
    download(new Blob([bytes], {type: kSessionType}),
             'smirrel-session-' + stamp() + '.smirrel');
    say('The session is saved as a session file: drop it on this page to play it.');
  }

  function savePicture() {
    if (!shown) return;
    shown.toBlob(function(blob) {
      if (blob) download(blob, 'smirrel-frame-' + stamp() + '.png');
    }, 'image/png');
  }

  // The most bytes of a session the page keeps (WebRecording.h), as the
  // program says: the largest file it takes to play, so every saved
  // session plays.
  function recordingLimit() {
    return typeof Module == 'object' && Module['smirrelRecordingLimit'] || 0;
  }

  // A script file: kept for the reload, which plays it.
  function playFile(file) {
    var limit = recordingLimit();
    if (limit && file.size > limit) {
      say(file.name + ' is too large to play (at most ' + (limit >> 20) + ' MB).');
      return;
    }
    file.arrayBuffer().then(function(buffer) {
      if (keep({name: file.name, bytes: new Uint8Array(buffer)})) reloadWithout(true);
    }, function(error) {
      say(file.name + ' cannot be read: ' + (error && error.message || 'unknown reason') + '.');
    });
  }

  // Keeps the file for the next load; false, said, when the browser will not.
  function keep(session) {
    try {
      sessionStorage.setItem(kFileKey,
                             JSON.stringify({name: session.name, data: bytesToText(session.bytes)}));
      return true;
    } catch (e) {
      say(session.name + ' is too large for this browser to keep for playing.');
      return false;
    }
  }

  function attach(element, canvas) {
    shown = canvas;
    element.querySelector('.share').addEventListener('click', share);
    element.querySelector('.save-session').addEventListener('click', saveSession);
    element.querySelector('.save-picture').addEventListener('click', savePicture);
    element.querySelector('.open-session').addEventListener('click', function() {
      byId('file-picker').click();
    });
    element.addEventListener('smirrel-closed', function() { shown = null; });
  }

  // Past its limit the program keeps what it has, and says so once.
  function recordingFull() {
    say('This session has grown past what the page keeps (' + (recordingLimit() >> 20) +
        ' MiB of script): Share and Save hold it up to here.');
  }

  function programEnded() {
    byId('session').hidden = true;
    byId('link-box').hidden = true;
    say('');
  }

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
        say('The file cannot be read: ' + (error && error.message || 'unknown reason') + '.');
      });
    });
  }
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
          stamp: stamp};
}
