import { cpSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, root, startServer, temporaryFolder } from "./harness.mjs";
const folder = temporaryFolder("velmor-dbg-");
cpSync(join(root, "examples"), join(folder.path, "examples"), { recursive: true });
const loose = join(folder.path, "loose"); mkdirSync(loose);
cpSync(join(root, "examples", "hello", "pipeline.toml"), join(loose, "pipeline.toml"));
cpSync(join(root, "examples", "hello", "part.png"), join(loose, "part.png"));
process.env.VELMOR_PROJECTS = join(folder.path, "projects"); mkdirSync(process.env.VELMOR_PROJECTS);
const server = await startServer(folder.path);
const browser = await launchBrowser();
const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
const page = await context.newPage();
const t0 = Date.now(); const log = (m) => console.log(((Date.now() - t0) / 1000).toFixed(1), m);
const a = new URL(server.url); a.searchParams.set("pipeline", loose);
await page.goto(a.href);
await page.waitForSelector(".chart-box", { timeout: 60_000 }); log("boxes");
await page.getByRole("button", { name: "Run inspection" }).click();
await page.locator(".picture-frame").waitFor({ timeout: 60_000 }); log("ran");
const pane = await page.locator('[data-testid="flowchart"] .react-flow__pane').boundingBox();
const from = { x: pane.x + pane.width - 20, y: pane.y + pane.height - 20 };
await page.mouse.move(from.x, from.y); await page.mouse.down(); await page.mouse.move(from.x + 900, from.y, { steps: 10 }); await page.mouse.up();
await page.getByRole("button", { name: "Lay out", exact: true }).click(); log("laid out asked");
await new Promise((r) => setTimeout(r, 1000));
await page.getByRole("button", { name: "File", exact: true }).click();
await page.getByRole("menu", { name: "File" }).getByRole("menuitem", { name: "New inspection…", exact: true }).click();
const making = page.getByRole("dialog", { name: "New inspection" });
await making.getByLabel("Name", { exact: true }).fill("fresh");
await making.getByRole("button", { name: "Make the inspection" }).click();
await making.waitFor({ state: "detached", timeout: 20_000 }); log("made");
for (let i = 0; i < 25; i++) {
  const s = await page.evaluate(() => ({ settled: document.querySelector('[data-testid="flowchart"]')?.dataset.settled,
    nodes: [...document.querySelectorAll(".react-flow__node")].map((n) => `${n.dataset.id}:${n.style.visibility}:${n.style.transform}:${JSON.stringify(n.querySelector(".chart-box")?.getBoundingClientRect())}`),
    vp: document.querySelector(".react-flow__viewport")?.style.transform }));
  log(JSON.stringify(s));
  await new Promise((r) => setTimeout(r, 1000));
}
await browser.close(); await server.stop(); folder.remove();
