// The page on screens of every shape: a portrait phone filled edge to edge (no band above or
// below the game), a wide window a 9:16 column on the page's colour, and the HUD kept below
// the screen's notch. Run by tools/web_e2e.sh after the page is built (build-web/page/).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import {
  phone, servePage, launchBrowser, openPage, hopWhenAPlatformIsAbove, runEnded, restingButton, testPort,
} from './page_support.mjs';

const port = await testPort(2);
let server, browser;

before(async () => {
  server = await servePage(port);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

// A PNG as playwright writes it (8 bits a channel, RGB or RGBA, not interlaced) to RGBA.
function decodePng(buffer) {
  let at = 8, width = 0, height = 0, channels = 4;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('ascii', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, '8 bits a channel');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
      assert.equal(body[12], 0, 'not interlaced');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride), row = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? row[i - channels] : 0, b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = v & 255;
    }
    for (let x = 0; x < width; ++x) {
      out[(y * width + x) * 4] = row[x * channels];
      out[(y * width + x) * 4 + 1] = row[x * channels + 1];
      out[(y * width + x) * 4 + 2] = row[x * channels + 2];
      out[(y * width + x) * 4 + 3] = 255;
    }
    [previous, row] = [row, previous];
  }
  return { width, height, at: (x, y) => [...out.subarray((y * width + x) * 4, (y * width + x) * 4 + 3)] };
}

// Rows that are one colour from edge to edge: bands above or below the game.
function uniformRows(image) {
  let rows = 0;
  for (let y = 0; y < image.height; ++y) {
    const first = image.at(0, y).join();
    let uniform = true;
    for (let x = 1; x < image.width && uniform; ++x) uniform = image.at(x, y).join() === first;
    rows += uniform;
  }
  return rows;
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);
const pageColour = [11, 42, 54];

// Runs in the page before its own script: a style sheet of the test's, as a device's insets.
function addStyle(css) {
  document.addEventListener('DOMContentLoaded', () => {
    const sheet = document.createElement('style');
    sheet.textContent = css;
    document.head.appendChild(sheet);
  });
}

// The game scene once the run has started, as the screen shows it.
async function pictureOfTheGame(options) {
  const context = await browser.newContext(options);
  const { page, faults } = await openPage(context, server.address);
  // The run has started: the title panel and its backdrop have slid away.
  await page.waitForFunction(() => {
    const s = JSON.parse(Module.UTF8ToString(Module._hoplark_snapshot()));
    const at = (name) => s.objects.find((o) => o.name === name)?.position[1];
    return s.scene === 'game' && at('UI_ScrnFad') >= 14.99 && at('UI_tit') >= 7.69;
  }, null, { timeout: 30000 });
  await page.waitForTimeout(200);
  const image = decodePng(await page.screenshot());
  await context.close();
  assert.deepEqual(faults, []);
  return image;
}

test('the page fills a portrait phone and shows a column on a wide screen', async (t) => {
  for (const [width, height] of [[390, 844], [360, 780]]) {
    await t.test(`${width}x${height}: edge to edge, no band`, async () => {
      const image = await pictureOfTheGame({ ...phone, viewport: { width, height } });
      assert.equal(uniformRows(image), 0);
    });
  }

  await t.test('1920x1080: the 9:16 column on the page colour, not black', async () => {
    const image = await pictureOfTheGame({ viewport: { width: 1920, height: 1080 } });
    for (const y of [5, 540, 1075]) {
      assert.ok(near(image.at(100, y), pageColour), `left of the column: ${image.at(100, y)}`);
      assert.ok(near(image.at(1800, y), pageColour), `right of the column: ${image.at(1800, y)}`);
      assert.ok(!near(image.at(960, y), [0, 0, 0]), 'the game is drawn in the column');
    }
  });

  await t.test('the title panel sits in the middle of what a notch and a home bar leave', async () => {
    // The play button at rest on the panel after a run, in CSS pixels.
    const playButton = async (style) => {
      const context = await browser.newContext(phone);
      if (style) await context.addInitScript(addStyle, style);
      const { page, faults } = await openPage(context, server.address);
      await hopWhenAPlatformIsAbove(page);
      await runEnded(page);
      const button = await restingButton(page, 'UI_Ply');
      await context.close();
      assert.deepEqual(faults, []);
      return button;
    };
    const plain = await playButton(null);
    const notched = await playButton('#safe { padding: 47px 0 34px 0 !important; }');
    assert.ok(plain && notched, 'the play button was found');
    assert.ok(Math.abs(notched.y - plain.y - (47 - 34) / 2) < 1,
      `moved by ${notched.y - plain.y} px, not ${(47 - 34) / 2}`);
    assert.ok(Math.abs(notched.x - plain.x) < 1);
  });
});
