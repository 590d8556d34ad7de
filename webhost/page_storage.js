// Runs inside the module before the game starts: the stored state lives in the browser's
// IndexedDB, mounted at /data, read in full before main and saved after every durable
// write (each one ends by renaming a flushed temporary file over the stored one). Only one
// tab of the page plays at a time (a Web Lock). The page's
// own arguments (web/page.js: ?board=) follow the data directory.
Module['arguments'] = ['--data-dir', '/data'].concat(Module['arguments'] || []);
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  ENV['HOPLARK_CONTENT_DIR'] = '/content';
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  var saving = false, again = false;
  Module['hoplarkSaves'] = 0;
  function save() {
    if (saving) { again = true; return; }
    saving = true;
    FS.syncfs(false, function (error) {
      saving = false;
      if (error) console.warn('hoplark: the browser did not store the game: ' + error);
      else Module['hoplarkSaves']++;
      if (again) { again = false; save(); }
    });
  }
  // For the page's tests: whether a save is still on its way to the browser's storage.
  Module['hoplarkStoring'] = function () { return saving || again; };
  // Emscripten's rename over a file leaves the replaced file in its lookup table, where
  // nothing finds it again: every save kept a copy for as long as the page was open.
  var rename = FS.rename;
  FS.rename = function (from, to) {
    var replaced = null;
    try { replaced = FS.lookupPath(to).node; } catch (e) {}
    rename(from, to);
    if (replaced && FS.lookupPath(to).node !== replaced) FS.hashRemoveNode(replaced);
    if (String(to).indexOf('/data/') === 0) save();
  };
  // For the page's tests: a stored file as the game wrote it, or null.
  Module['storedText'] = function (name) {
    try { return FS.readFile('/data/' + name, { encoding: 'utf8' }); } catch (e) { return null; }
  };
  // For the page's tests: how many entries each stored path has in the file system's lookup
  // table (the file system's own names are minified, so a test cannot walk it itself).
  Module['storedCopies'] = function () {
    var seen = {};
    FS.nameTable.forEach(function (bucket) {
      for (var node = bucket; node; node = node.name_next) {
        var path = FS.getPath(node);
        if (path.indexOf('/data/') === 0) seen[path] = (seen[path] || 0) + 1;
      }
    });
    return seen;
  };
  addRunDependency('hoplark-storage');
  function start() {
    FS.syncfs(true, function (error) {
      // Without storage (a private window that refuses it) the game plays on, unsaved.
      if (error) console.warn('hoplark: the browser storage cannot be read: ' + error);
      removeRunDependency('hoplark-storage');
    });
  }
  // One tab plays: each tab reads the stored state once and writes its whole copy back, so
  // two at once would lose each other's scores, as two games on one data directory would.
  // The tab that holds the lock keeps it while it is open; another one says so, and starts
  // (reading what the first one stored) once the first is closed.
  // Quoted, as every name the browser defines that the closure compiler may not know.
  var locks = navigator['locks'];
  if (!locks) { start(); return; }
  var lockName = 'hoplark-stored-state';
  var held = function () { start(); return new Promise(function () {}); };
  locks['request'](lockName, { 'ifAvailable': true }, function (lock) {
    if (lock) return held();
    Module['hoplarkWaitsForTab'] = true;
    var box = document.getElementById('fault');
    if (box) {
      box.textContent = 'Hoplark is already open in another tab. Play there, or close it ' +
        'and the game starts here.';
      box.hidden = false;
    }
    locks['request'](lockName, function () {
      Module['hoplarkWaitsForTab'] = false;
      if (box) box.hidden = true;
      return held();
    });
  });
});
