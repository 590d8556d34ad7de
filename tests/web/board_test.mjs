// Two games on one board: a local hoplark-board on 127.0.0.1 (SQLite in a temporary folder),
// a run of a tap script through the program's own service, headless, and a run
// tapped by touch in the web page, which reaches the board from its own origin. Each run is
// stored only if the board's replay of it ends in its claimed score; the page's leaderboard
// screen then shows both. Run by tools/web_e2e.sh, with the native build in build/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {
  root, phone, servePage, launchBrowser, openPage, snapshot, hopWhenAPlatformIsAbove, runEnded,
  restingButton, testPort,
} from './page_support.mjs';

const pagePort = await testPort(1);
const game = process.env.HOPLARK_BINARY || path.join(root, 'build/hoplark');
const boardBinary = process.env.HOPLARK_BOARD_BINARY || path.join(root, 'build/hoplark-board');
const boardId = JSON.parse(fs.readFileSync(path.join(root, 'settings/deployment.json'))).leaderboardId;

let server, browser, board, boardUrl, boardLog = '', dir;

// Starts the board on any free port and waits for its "listening on URL" line.
function startBoard(pageOrigin) {
  return new Promise((resolve, reject) => {
    const child = spawn(boardBinary, ['--host', '127.0.0.1', '--port', '0', '--workers', '2',
      '--data', path.join(dir, 'board'), '--allow-origin', pageOrigin],
    { stdio: ['ignore', 'pipe', 'pipe'] });
    const timer = setTimeout(() => reject(new Error(`the board did not start:\n${boardLog}`)), 10000);
    const keep = (chunk) => {
      boardLog += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(boardLog);
      if (m && !boardUrl) { clearTimeout(timer); boardUrl = m[1]; resolve(child); }
    };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    child.on('exit', (code) => { clearTimeout(timer); if (!boardUrl) reject(new Error(`the board ended (${code}):\n${boardLog}`)); });
  });
}

function ask(route) {
  return new Promise((resolve, reject) => {
    http.get(boardUrl + route, (r) => {
      let text = '';
      r.setEncoding('utf8');
      r.on('data', (chunk) => { text += chunk; });
      r.on('end', () => resolve({ status: r.statusCode, body: JSON.parse(text) }));
    }).on('error', reject);
  });
}

// Polls the board until the player's best is there.
async function bestOf(player, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const r = await ask(`/v1/boards/${boardId}/players/${player}`);
    if (r.status === 200 || Date.now() > until) return r;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hoplark-web-board-'));
  server = await servePage(pagePort);
  board = await startBoard(`http://127.0.0.1:${pagePort}`);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
  if (board) board.kill();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test('a desktop game and the web page play on one board and each run is ranked', async (t) => {
  let desktop;
  const data = path.join(dir, 'desktop');
  await t.test('the program, headless, sends its run through its own service', async () => {
    fs.mkdirSync(data);
    // A person's taps, as a script: the game never sends the built-in player's runs. The
    // splash waits for the board's first seed, headless too: the first start's run is played
    // on it and ranked.
    const taps = path.join(dir, 'taps.txt');
    fs.writeFileSync(taps, Array.from({ length: 20000 }, (_, i) => `${200 + 97 * i} tap`).join('\n') + '\n');
    const out = await play(['--input', taps, '--runs', '1', '--seed', '3']);
    const scores = [Number(/^run 1: score (\d+),/m.exec(out)[1])];
    const kept = JSON.parse(fs.readFileSync(path.join(data, 'board.json'), 'utf8'));
    assert.deepEqual(kept.waiting, [], 'the run was answered');
    const best = await bestOf(kept.player, 1000);
    assert.equal(best.status, 200);
    assert.ok(scores.includes(best.body.score), `${best.body.score} is one of ${scores}`);
    desktop = { player: kept.player, score: best.body.score };
  });

  // The program, headless, on the desktop's data directory; its standard output.
  function play(options) {
    return new Promise((resolve, reject) => {
      execFile(game, ['--headless', '--board', boardUrl, '--data-dir', data, ...options],
        { timeout: 120000 }, (error, stdout, stderr) =>
          (error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(stdout)));
    });
  }
  let web;

  await t.test('the page signs in, plays a run by touch, and the board verifies it', async (st) => {
    const context = await browser.newContext(phone);
    const { page, faults } = await openPage(context,
      `${server.address}?board=${encodeURIComponent(boardUrl)}`);
    await hopWhenAPlatformIsAbove(page);
    await runEnded(page);
    const score = (await snapshot(page)).statics.AppManager.curScre;
    assert.ok(score === 1 || score === 3, `score ${score}`);
    // The run waits in the page's board file until the board has answered it.
    await page.waitForFunction(() => {
      const text = Module.storedText('board.json');
      return text && JSON.parse(text).waiting.length === 0;
    }, null, { timeout: 30000 });
    const player = JSON.parse(await page.evaluate(() => Module.storedText('board.json'))).player;
    assert.notEqual(player, desktop.player, 'two players');
    const best = await bestOf(player, 1000);
    assert.equal(best.status, 200, 'stored, so its replay played to the claimed score');
    assert.equal(best.body.score, score);

    await st.test('its leaderboard screen shows both runs', async () => {
      const rank = await restingButton(page, 'UI_Rank');
      await page.touchscreen.tap(rank.x, rank.y);
      await page.waitForFunction(() => JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()))
        .objects.some((o) => o.name === 'LB_Score2'), null, { timeout: 30000 });
      const s = await snapshot(page);
      const text = (name) => s.objects.find((o) => o.name === name)?.components.text.text;
      assert.equal(text('LB_Title'), 'WORLD RANKINGS');
      const rows = [1, 2].map((n) => ({ score: text(`LB_Score${n}`), who: text(`LB_Date${n}`) }));
      const expected = [{ score: `${desktop.score}m`, who: desktop.player.substring(0, 7) },
        { score: `${score}m`, who: 'you' }];
      assert.deepEqual(new Set(rows.map(JSON.stringify)), new Set(expected.map(JSON.stringify)));
      assert.equal(text('LB_Score3'), undefined, 'nobody else');
    });

    await st.test("tapping the desktop's row plays its run under the banner, keeping nothing",
      async () => {
        const s = await snapshot(page);
        const text = (name) => s.objects.find((o) => o.name === name)?.components.text?.text;
        const shown = desktop.player.substring(0, 7);
        const n = [1, 2].find((i) => text(`LB_Date${i}`) === shown);
        const row = await restingButton(page, `LB_Row${n}`);
        const kept = () => page.evaluate(() => [Module.storedText('leaderboard.json'),
          JSON.parse(Module.storedText('board.json')).waiting.length]);
        const before = await kept();
        const said = [];
        page.on('console', (m) => said.push(m.text()));
        await page.touchscreen.tap(row.x, row.y);
        const line = `watching ${shown} \u00b7 ${desktop.score} m`;
        await page.waitForFunction((l) => JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()))
          .objects.some((o) => o.name === 'Txt_Watching' && o.components.text?.text === l),
        line, { timeout: 30000 });
        // As long as the run was (a board's seed: up to a minute), on a loaded machine too.
        await page.waitForFunction(() => !JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()))
          .objects.some((o) => o.tag === 'Player'), null, { timeout: 120000 })
          .catch((e) => { throw new Error(`${e.message}: ${said.join(' | ')}`); });
        assert.equal((await snapshot(page)).statics.AppManager.curScre, desktop.score,
          `the same frames and taps, the same end: ${said.join(' | ')}`);
        assert.deepEqual(await kept(), before, 'no score kept, no run waiting');
      });

    const top = await ask(`/v1/boards/${boardId}/top`);
    assert.deepEqual(top.body.scores.map((e) => e.player).sort(), [desktop.player, player].sort());
    assert.deepEqual(faults, []);
    await context.close();
    web = { player, score };
  });

  await t.test("the desktop's leaderboard screen shows both runs too", async () => {
    // The rank button pressed as the game scene opens (straight into it: the splash's length
    // waits on the board), while the title panel is still in view (a few frames on it slides
    // away, out of a tap's reach); the frames leave the board's two answers time to come
    // (about two seconds of this machine's time), then the state is dumped.
    const script = path.join(dir, 'press-rank.txt');
    fs.writeFileSync(script, '4 press UI_Rank\n');
    const dump = path.join(dir, 'desktop-screen.json');
    await play(['--scene', 'game', '--input', script, '--frames', '300000', '--dump', dump]);
    const s = JSON.parse(fs.readFileSync(dump, 'utf8'));
    const text = (name) => s.objects.find((o) => o.name === name)?.components.text.text;
    assert.equal(text('LB_Title'), 'WORLD RANKINGS');
    const rows = [1, 2].map((n) => ({ score: text(`LB_Score${n}`), who: text(`LB_Date${n}`) }));
    const expected = [{ score: `${desktop.score}m`, who: 'you' },
      { score: `${web.score}m`, who: web.player.substring(0, 7) }];
    assert.deepEqual(new Set(rows.map(JSON.stringify)), new Set(expected.map(JSON.stringify)));
  });
});

test('a page address that names no board is refused, and the page says why', async () => {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  await page.goto(`${server.address}?board=${encodeURIComponent('ftp://127.0.0.1/x')}`);
  const fault = page.locator('#fault');
  await fault.waitFor({ state: 'visible', timeout: 30000 });
  assert.match(await fault.textContent(),
    /could not start: --board: the board's address is http:\/\/HOST\[:PORT\]/);
  await context.close();
});

test('a run played with the network cut waits in the page and reaches the board once it is back', async () => {
  const context = await browser.newContext(phone);
  const { page, faults } = await openPage(context,
    `${server.address}?board=${encodeURIComponent(boardUrl)}`);
  const kept = () => page.evaluate(() => JSON.parse(Module.storedText('board.json') || 'null'));
  // Signed in, with seeds in hand for runs played offline.
  await page.waitForFunction(() => {
    const text = Module.storedText('board.json');
    return text && JSON.parse(text).player && JSON.parse(text).seeds.length > 0;
  }, null, { timeout: 30000 });
  await context.setOffline(true);
  await hopWhenAPlatformIsAbove(page);
  await runEnded(page);
  const score = (await snapshot(page)).statics.AppManager.curScre;
  await page.waitForFunction(() => JSON.parse(Module.storedText('board.json')).waiting.length === 1,
    null, { timeout: 30000 });
  const { player } = await kept();
  assert.equal((await ask(`/v1/boards/${boardId}/players/${player}`)).status, 404, 'not sent yet');

  await context.setOffline(false);
  // Sent at the browser's "online" event, well before the 30 s retry of a board that did not
  // answer.
  await page.waitForFunction(() => JSON.parse(Module.storedText('board.json')).waiting.length === 0,
    null, { timeout: 15000 });
  const best = await bestOf(player, 1000);
  assert.equal(best.status, 200);
  assert.equal(best.body.score, score);
  assert.deepEqual(faults, []);
  await context.close();
});
