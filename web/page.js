// The page's own loader: checks what the browser can do, shows the download's progress,
// starts the game on the canvas and wakes its sound on the first tap.
(function () {
  'use strict';
  var loading = document.getElementById('loading');
  var progress = document.getElementById('progress');
  var statusLine = document.getElementById('status');
  var canvas = document.getElementById('canvas');

  function fault(text) {
    var box = document.getElementById('fault');
    box.textContent = text;
    box.hidden = false;
    loading.classList.add('done');
  }

  function missingFeature() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function')
      return 'WebAssembly';
    var probe = document.createElement('canvas');
    if (!(probe.getContext('webgl') || probe.getContext('experimental-webgl'))) return 'WebGL';
    return null;
  }
  var missing = missingFeature();
  if (missing) {
    fault('Hoplark cannot run here: this browser has no ' + missing +
          ' (or it is turned off). Please open the page in a current browser such as ' +
          'Chrome, Firefox or Safari.');
    return;
  }

  // Every sound context the game makes, so that the first tap can let it play: browsers
  // keep sound silent until the person has touched the page.
  var contexts = [];
  var BaseContext = window.AudioContext || window.webkitAudioContext;
  if (BaseContext) {
    var Tracked = function () {
      var context = new (Function.prototype.bind.apply(BaseContext,
        [null].concat(Array.prototype.slice.call(arguments))))();
      contexts.push(context);
      return context;
    };
    Tracked.prototype = BaseContext.prototype;
    window.AudioContext = Tracked;
    if (window.webkitAudioContext) window.webkitAudioContext = Tracked;
  }
  function wakeSound() {
    contexts.forEach(function (c) { if (c.state !== 'running') c.resume(); });
  }
  ['touchend', 'pointerup', 'keydown'].forEach(function (name) {
    window.addEventListener(name, wakeSound, { capture: true, passive: true });
  });
  // The game takes every touch: no scrolling, zooming or long-press menu on the page.
  document.addEventListener('touchmove', function (e) { e.preventDefault(); }, { passive: false });

  // Progress over both downloads, counted in the unpacked bytes the build wrote down.
  var expected = { wasm: 1, data: 1 }, received = { wasm: 0, data: 0 };
  var sizesKnown = false; // until sizes.json is in, no share to show
  function showProgress() {
    if (!sizesKnown) return;
    var share = (received.wasm + received.data) / (expected.wasm + expected.data);
    share = Math.max(0, Math.min(1, share));
    progress.style.width = (share * 100).toFixed(1) + '%';
    statusLine.textContent = 'Loading ' + Math.round(share * 100) + '%';
  }

  // The WebAssembly compiled as it comes down (a module needs no imports yet), its bytes
  // counted for the progress bar on the way; as a whole once in, where a browser cannot.
  function compileWasm() {
    return fetch('hoplark.wasm').then(function (response) {
      if (!response.ok) throw new Error('hoplark.wasm: HTTP ' + response.status);
      if (!response.body || !window.ReadableStream || !WebAssembly.compileStreaming)
        return response.arrayBuffer().then(function (bytes) {
          fetchLater();
          return WebAssembly.compile(bytes);
        });
      var reader = response.body.getReader();
      var counted = new ReadableStream({
        pull: function (controller) {
          return reader.read().then(function (step) {
            if (step.done) { controller.close(); fetchLater(); return; }
            received.wasm += step.value.length;
            showProgress();
            controller.enqueue(step.value);
          });
        }
      });
      return WebAssembly.compileStreaming(new Response(counted,
        { headers: { 'Content-Type': 'application/wasm' } }));
    });
  }

  // What the splash does not show, packed apart (webhost/split_content.cmake): fetched once
  // the WebAssembly is in, so that it never shares the line with what the first picture
  // waits for, and unpacked into the game's files once the game runs. The game holds its
  // next scene until then (Module.hoplarkLaterIn).
  var later = null, pictured = false, unpacked = false;
  function fetchLater() {
    if (later) return;
    // The package's own loader comes beside it, not a round trip after.
    var get = function (name, as) {
      return fetch(name).then(function (response) {
        if (!response.ok) throw new Error(name + ': HTTP ' + response.status);
        return response[as]();
      });
    };
    later = Promise.all([get('hoplark-later.data', 'arrayBuffer'), get('hoplark-later.js', 'text')]);
    later.then(unpackLater, function (error) {
      fault('The game could not be loaded (' + error.message + '). Please reload the page.');
    });
  }
  function unpackLater() {
    if (unpacked || !pictured) return;
    later.then(function (parts) {
      if (unpacked) return;
      unpacked = true;
      Module.getPreloadedPackage = function (name) {
        return /hoplark-later\.data$/.test(name) ? parts[0] : null;
      };
      // Run as it is appended: the files are in place once this returns.
      var loader = document.createElement('script');
      loader.text = parts[1];
      document.body.appendChild(loader);
      Module.hoplarkLaterIn = true;
    }).catch(function () {}); // a failed fetch is told where it is made
  }

  // A board for a local play: page.html?board=http://127.0.0.1:8470 plays against that
  // board in place of the one the packed settings name. The game checks the address.
  var args = [];
  var query = new URLSearchParams(window.location.search);
  var board = query.get('board');
  if (board !== null) args.push('--board', board);
  // page.html?autoplay=1: the built-in player taps by itself (its runs stay on this device),
  // for long runs of the page under test; ?skill=0.8 makes it miss now and then.
  if (query.get('autoplay') === '1') {
    args.push('--autoplay');
    var skill = query.get('skill');
    if (skill !== null) args.push('--autoplay-skill', skill);
  }

  // The best score, the board's token, its seeds and the runs waiting for it live in the
  // site's storage, which some phone browsers clear after a week unvisited unless asked
  // to keep it. If it goes anyway the game starts as on a new phone: no best, a new player.
  if (navigator.storage && navigator.storage.persist) {
    navigator.storage.persisted().then(function (kept) {
      if (!kept) return navigator.storage.persist();
    }).catch(function () {});
  }

  var wakeLock = null;
  function holdWakeLock(wanted) {
    if (!wanted) {
      if (wakeLock) wakeLock.release().catch(function () {});
      wakeLock = null;
      return;
    }
    if (wakeLock || !navigator.wakeLock || document.hidden) return;
    navigator.wakeLock.request('screen').then(function (lock) {
      wakeLock = lock;
      lock.addEventListener('release', function () { if (wakeLock === lock) wakeLock = null; });
      if (!Module.hoplarkPlaying) holdWakeLock(false);
    }).catch(function () {});
  }
  document.addEventListener('visibilitychange', function () {
    if (!document.hidden && window.Module && Module.hoplarkPlaying) holdWakeLock(true);
  });

  // Offline after the first visit. Browsers allow a service worker only in a secure
  // context: https, or this machine's own address; a page served over plain http to a
  // phone on the network plays but is fetched anew each time. Registered once the game
  // shows: its copy of every file would otherwise share a slow line with the first load
  // (by then each file is in the browser's cache, and the copy costs a revalidation).
  function keepOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      console.warn('hoplark: no offline copy: ' + error.message);
    });
  }

  // The game's own error lines, to tell the person why it could not start.
  var errors = [];
  window.Module = {
    canvas: canvas,
    arguments: args,
    print: function (text) { console.log(text); },
    printErr: function (text) {
      console.warn(text);
      if (/^(error|hoplark): /.test(text)) errors.push(text.replace(/^(error|hoplark): /, ''));
    },
    startFailed: function () {
      fault('The game could not start' + (errors.length ? ': ' + errors.join('; ') : '') + '.');
    },
    setStatus: function (text) {
      // The packed content reports "Downloading data... (loaded/total)".
      var m = /\((\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\)/.exec(text || '');
      if (m) { received.data = Number(m[1]); expected.data = Math.max(1, Number(m[2])); showProgress(); }
    },
    instantiateWasm: function (imports, done) {
      wasmModule.then(function (module) {
        return WebAssembly.instantiate(module, imports).then(function (instance) {
          done(instance, module);
        });
      }).catch(function (error) {
        fault('The game could not be loaded (' + error.message + '). Please reload the page.');
      });
      return {};
    },
    firstPicture: function () {
      loading.classList.add('done');
      if (window.performance && performance.mark) performance.mark('hoplark-first-picture');
      canvas.focus();
      keepOffline();
      pictured = true;
      fetchLater(); // where the WebAssembly came some other way
      unpackLater();
    },
    // The screen stays on while a run is played; the browser lets the lock go by itself
    // when the page is hidden, so it is asked again when the page comes back mid-run.
    playingChanged: function (playing) {
      Module.hoplarkPlaying = playing;
      holdWakeLock(playing);
    },
    showFault: fault,
    onAbort: function () { fault('The game stopped with an error. Please reload the page.'); }
  };

  // The program, its WebAssembly and the sizes for the progress bar, all at once: on a slow
  // line each wait for another would be a round trip with nothing coming down.
  var wasmModule = compileWasm();
  wasmModule.catch(function () {}); // reported where it is used
  fetch('sizes.json').then(function (r) { return r.ok ? r.json() : {}; }).then(function (sizes) {
    if (sizes.wasm) expected.wasm = sizes.wasm;
    if (sizes.data) expected.data = sizes.data;
  }).catch(function () {}).then(function () {
    sizesKnown = true;
    showProgress();
  });
  var script = document.createElement('script');
  script.src = 'hoplark.js';
  script.onerror = function () { fault('The game could not be loaded. Please reload the page.'); };
  document.body.appendChild(script);
})();
