// The page's service worker (sw.js): it gives the page the cross-origin
// isolation that the program's threads need on a host that sends no such
// headers, and keeps one whole build for use without a network.
//
// The worker is registered as sw.js?v=BUILD, so its address names its
// build. Where the host isolates the page itself, the program starts at
// once and the worker is registered once it runs and the page is idle, so
// that it takes the files the page has loaded from the browser's cache. Elsewhere the
// page reloads once into the worker first. Once the page is idle, the
// worker is asked to fetch the rest of its build (the clip program and the
// muxer), and the page asks the host which build it has now: a new one is
// registered and installed whole, for the next visit.

var kReloadKey = 'smirrel-reloaded-for-isolation';

var kNoWorker = 'This browser allows this page no service worker (a private window, or an ' +
    'address that is neither https nor localhost), and Smirrel needs one for the ' +
    'cross-origin isolation its threads use: open the site over https or on localhost, ' +
    'or serve it with the isolation headers as web/serve.sh does.';
var kNotIsolated = 'Smirrel needs cross-origin isolation for its threads, and this browser ' +
    'did not give it to the page: serve the site with the isolation headers, as ' +
    'web/serve.sh does.';

// The build the host's sw.js names, or null.
function hostBuild() {
  return fetch('sw.js', {cache: 'no-store'})
      .then(function(response) { return response.ok ? response.text() : ''; })
      .then(function(text) {
        var named = /^const kBuildName = "([0-9a-z]+)";$/m.exec(text);
        return named && named[1];
      });
}

function buildOfWorker(worker) {
  return worker ? new URL(worker.scriptURL).searchParams.get('v') : null;
}

function whenIdle(then) {
  if (window.requestIdleCallback) requestIdleCallback(then, {timeout: 3000});
  else setTimeout(then, 500);
}

export function smirrelSite(notices, build, startProgram) {
  var workers = window.isSecureContext && 'serviceWorker' in navigator;

  function register(name) {
    return navigator.serviceWorker.register('sw.js?v=' + encodeURIComponent(name),
                                            {updateViaCache: 'none'});
  }

  function reloadedOnce() {
    try {
      return sessionStorage.getItem(kReloadKey) !== null;
    } catch (e) {
      return true;
    }
  }

  // With the program running: the worker's build whole, and the host's.
  function tendWorker() {
    var registered = false;
    navigator.serviceWorker.getRegistration()
        .then(function(registration) {
          // A worker of some build is there already: the page registers
          // none of its own over it, which could be older.
          if (registration && registration.active) return registration;
          registered = true;
          return register(build);
        })
        .then(function() { return navigator.serviceWorker.ready; })
        .then(function(registration) {
          registration.active.postMessage('fill');
          // The host's build was this page's a moment ago, if the page just
          // registered it; offline, there is no host to ask (and a failed
          // fetch is an error on the console).
          if (registered || !navigator.onLine) return;
          return hostBuild().then(function(name) {
            var newest = registration.installing || registration.waiting || registration.active;
            if (name && name != buildOfWorker(newest)) return register(name);
          });
        })
        .catch(function() {});
  }

  return function start() {
    if (window.crossOriginIsolated) {
      try {
        sessionStorage.removeItem(kReloadKey);
      } catch (e) {}
      // Once it runs and the page is idle.
      startProgram().then(function() {
        if (workers) whenIdle(tendWorker);
      });
      return;
    }
    if (!workers) {
      notices.show('error', kNoWorker);
      return;
    }
    register(build).then(function() {
      if (reloadedOnce()) {
        notices.show('error', kNotIsolated);
        return;
      }
      // Once the worker is active, the next load of the page goes through it.
      return navigator.serviceWorker.ready.then(function() {
        sessionStorage.setItem(kReloadKey, '1');
        location.reload();
      });
    }, function() {
      notices.show('error', kNoWorker);
    });
  };
}
