// The fonts the browser tests draw with: in the tests' browser each generic family is the DejaVu
// family the harness's font configuration names, also where the machine's own configuration would
// draw it in another font the machine has.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, temporaryFolder } from "./harness.mjs";

// Each generic family a page may name, and the family the harness's configuration draws it in.
const generics = {
  monospace: "DejaVu Sans Mono",
  "sans-serif": "DejaVu Sans",
  serif: "DejaVu Serif",
  "system-ui": "DejaVu Sans",
};

// The families the browser drew each generic family's text in, as its developer tools report them.
async function drawnFamilies(browser) {
  const page = await browser.newPage();
  try {
    await page.setContent(Object.keys(generics).map((generic) => `<p style="font-family: ${generic}">Velmor {0O1lI}</p>`).join(""));
    const session = await page.context().newCDPSession(page);
    await session.send("DOM.enable");
    await session.send("CSS.enable");
    const { root } = await session.send("DOM.getDocument");
    const { nodeIds } = await session.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector: "p" });
    const drawn = {};
    for (const [at, generic] of Object.keys(generics).entries()) {
      const { fonts } = await session.send("CSS.getPlatformFontsForNode", { nodeId: nodeIds[at] });
      drawn[generic] = fonts.map((font) => font.familyName);
    }
    return drawn;
  } finally {
    await page.close();
  }
}

describe("the fonts of the tests' browser", () => {
  let folder;
  let machine;

  // A machine with one more font, which its configuration prefers for whatever family a page
  // names, as a font package's configuration can: a copy of DejaVu Math TeX Gyre (a family the
  // harness names for no generic one) in a folder of the test's, under a name of its own so that
  // only that folder has it, added to the machine's own configuration.
  before(() => {
    folder = temporaryFolder("velmor-fonts-");
    const fonts = join(folder.path, "fonts");
    mkdirSync(fonts);
    const stray = join(fonts, "stray.ttf");
    copyFileSync("/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf", stray);
    machine = join(folder.path, "machine.conf");
    writeFileSync(
      machine,
      `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>${join(folder.path, "cache")}</cachedir>
  <dir>${fonts}</dir>
  <match target="scan">
    <test name="file"><string>${stray}</string></test>
    <edit name="family" mode="assign_replace"><string>Velmor Stray</string></edit>
  </match>
  <match target="pattern">
    <edit name="family" mode="prepend_first" binding="strong"><string>Velmor Stray</string></edit>
  </match>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
</fontconfig>
`,
    );
  });

  after(() => folder?.remove());

  test("the machine's own configuration with the one more font draws every generic family in it", async () => {
    const browser = await launchBrowser({ fontconfig: machine });
    try {
      const drawn = await drawnFamilies(browser);
      assert.deepEqual(drawn, Object.fromEntries(Object.keys(generics).map((generic) => [generic, ["DejaVu Math TeX Gyre"]])));
    } finally {
      await browser.close();
    }
  });

  test("the harness's configuration draws each generic family in the DejaVu family it names", async () => {
    const browser = await launchBrowser();
    try {
      const drawn = await drawnFamilies(browser);
      assert.deepEqual(drawn, Object.fromEntries(Object.entries(generics).map(([generic, family]) => [generic, [family]])));
    } finally {
      await browser.close();
    }
  });
});
