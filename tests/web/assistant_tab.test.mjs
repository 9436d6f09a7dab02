// The Design page's Assistant tab in Debian's Chromium against the real `velmor serve`, whose
// `assist` command starts a stand-in for Claude Code found on PATH (the real one needs an
// outside account): signing in, a chat with a command the assistant ran, an approval of a
// command that changes the line, and the unread count on the dock's tab.
import assert from "node:assert/strict";
import { chmodSync, cpSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, countComesTo, decodePng, hexColour, launchBrowser, near, pixelAt, root, startServer, temporaryFolder, waitUntil } from "./harness.mjs";

// A stand-in for Claude Code. `auth status` says whether the `signed-in` file of its folder is
// there, `auth login` makes it. A turn records its arguments and prompt in `turns.log`, then:
// "widen…" runs a command and answers; "deploy…" asks the gate in `--settings` about a command
// that changes the line, asks for approval when the gate stops it and runs it once it passes;
// "…slowly" says a word and takes its time; "look at…" answers at once. The pictures that come
// with a prompt are recorded too, as their base64 PNG. Where the test must see the page between
// two things the stand-in does, the stand-in goes on once the test has made a file of that name
// in its folder (`sign-in-seen`, `looked-away`), or after a minute without it.
const standInClaude = String.raw`#!/usr/bin/env python3
import json, os, subprocess, sys, time
here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
def say(line):
    print(json.dumps(line), flush=True)
def told(name):
    for _ in range(1200):
        if os.path.exists(os.path.join(here, name)):
            return
        time.sleep(0.05)
if args[:2] == ["auth", "status"]:
    say({"loggedIn": os.path.exists(os.path.join(here, "signed-in")), "authMethod": "claude.ai"})
    sys.exit(0)
if args[:2] == ["auth", "login"]:
    print("Opening claude.ai in your browser", flush=True)
    open(os.path.join(here, "signed-in"), "w").close()
    print("Signed in as the stand-in", flush=True)
    # Until the test has seen both lines: the tab hides them once it has checked again.
    told("sign-in-seen")
    sys.exit(0)
content = json.loads(sys.stdin.readline())["message"]["content"]
prompt = content if isinstance(content, str) else "".join(b.get("text", "") for b in content if b.get("type") == "text")
images = [] if isinstance(content, str) else [b["source"]["data"] for b in content if b.get("type") == "image"]
with open(os.path.join(here, "turns.log"), "a") as log:
    log.write(json.dumps({"args": args, "prompt": prompt, "images": images}) + "\n")
def tool(id, command, result):
    say({"type": "assistant", "message": {"content": [{"type": "tool_use", "id": id, "name": "Bash", "input": {"command": command}}]}})
    say({"type": "user", "message": {"content": [{"type": "tool_result", "tool_use_id": id, "content": result}]}})
def text(words):
    say({"type": "assistant", "message": {"content": [{"type": "text", "text": words}]}})
def done(session):
    say({"type": "result", "subtype": "success", "is_error": False, "num_turns": 1, "duration_ms": 5,
         "session_id": session})
say({"type": "system", "subtype": "init", "session_id": "s1", "model": "claude-stand-in"})
if "slowly" in prompt:
    text("Working on it.")
    # Ends on its own a minute later, in case nothing stops it earlier.
    time.sleep(60)
    sys.exit(0)
if "look at" in prompt:
    text("I see the box.")
    done("s1")
    sys.exit(0)
if "widen" in prompt:
    text("I will check the inspection first.")
    tool("t1", "velmor validate pipeline.toml", "ok")
    say({"type": "assistant", "message": {"model": "claude-stand-in", "content": [{"type": "text", "text": "The tolerance is now 0.5."}],
         "usage": {"input_tokens": 1200, "output_tokens": 34}}})
    say({"type": "result", "subtype": "success", "is_error": False, "num_turns": 1, "duration_ms": 5,
         "session_id": "s1", "modelUsage": {"claude-stand-in": {"contextWindow": 200000}}})
    sys.exit(0)
settings = json.loads(args[args.index("--settings") + 1]) if "--settings" in args else {}
hooks = settings.get("hooks", {}).get("PreToolUse", [])
gate = subprocess.run(hooks[0]["hooks"][0]["command"], shell=True, capture_output=True, text=True,
                      input=json.dumps({"tool_name": "Bash", "tool_input": {"command": "velmor deploy line3"}}))
if '"ask"' in gate.stdout:
    say({"type": "control_request", "request_id": "r1",
         "request": {"subtype": "can_use_tool", "tool_name": "Bash", "input": {"command": "velmor deploy line3"}}})
    text("It needs your yes.")
else:
    # Once the page looks elsewhere.
    told("looked-away")
    tool("t2", "velmor deploy line3", "deployed")
    text("Deployed.")
done("s1")
`;

describe("the Assistant tab in a browser", () => {
  let folder;
  let bin;
  let server;
  let browser;
  let page;
  let shots;

  const turnsLogged = () =>
    existsSync(join(bin, "turns.log"))
      ? readFileSync(join(bin, "turns.log"), "utf8").trim().split("\n").map((line) => JSON.parse(line))
      : [];
  const chat = () => page.locator(".assist-chat");
  const send = async (text) => {
    await page.getByLabel("Prompt").fill(text);
    await page.getByLabel("Prompt").press("Enter");
  };

  before(async () => {
    folder = temporaryFolder("velmor-assistant-tab-");
    shots = temporaryFolder("velmor-assistant-shots-");
    cpSync(join(root, "examples", "hello"), join(folder.path, "hello"), { recursive: true });
    // A skill of the inspection's own, which Claude offers among its slash commands.
    mkdirSync(join(folder.path, "hello", ".claude", "skills", "tighten"), { recursive: true });
    writeFileSync(
      join(folder.path, "hello", ".claude", "skills", "tighten", "SKILL.md"),
      "---\nname: tighten\ndescription: Tightens every tolerance\n---\n",
    );
    bin = join(folder.path, "bin");
    mkdirSync(bin);
    writeFileSync(join(bin, "claude"), standInClaude);
    chmodSync(join(bin, "claude"), 0o755);
    // The server, its `assist` children and their assistant find the stand-in first on PATH.
    process.env.PATH = `${bin}:${process.env.PATH}`;
    server = await startServer(folder.path);
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", join(folder.path, "hello"));
    await page.goto(address.href);
    await page.waitForSelector(".chart-box", { timeout: 30_000 });
    await page.getByRole("tab", { name: "Assistant" }).click();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
    shots?.remove();
  });

  test("signing in streams what the sign-in prints and then the assistant is ready", async () => {
    const state = page.locator(".assist-state");
    await state.getByText("Claude Code is here but nobody is signed in. `claude auth login` signs in.").waitFor({ timeout: 30_000 });
    assert.equal(await page.locator(".assist-word").innerText(), "not signed in");
    await page.getByRole("button", { name: "Sign in" }).click();
    // The lines show while the sign-in runs; once the tab has checked again they are gone.
    const lines = page.locator(".assist-sign-in-lines", { hasText: "Signed in as the stand-in" });
    await lines.waitFor({ timeout: 30_000 });
    assert.match(await lines.innerText(), /Opening claude\.ai in your browser\nSigned in as the stand-in/);
    writeFileSync(join(bin, "sign-in-seen"), "");
    await chat().getByText("Claude Code is ready.").waitFor({ timeout: 30_000 });
    await page.locator(".assist-word", { hasText: "ready" }).waitFor({ timeout: 30_000 });
    assert.match(await state.innerText(), /^Connected to Claude Code \(claude\.ai\) at .*\/bin\/claude\. It runs on this machine/);
  });

  test("a slash and a word offer the tab's commands, the assistant's passes and the skills", async () => {
    const prompt = page.getByLabel("Prompt");
    const offered = () => page.locator(".assist-suggestions li").allInnerTexts();
    await prompt.fill("/t");
    await page.locator(".assist-suggestions li", { hasText: "/tighten" }).waitFor({ timeout: 20_000 });
    assert.deepEqual(await offered(), [
      "/tighten\nTightens every tolerance\nskill",
      "/effort\nHow much thought the next turns take\nthis pane",
      "/fast\nFast mode: Opus with faster output\nthis pane",
      "/compact\nSummarise the conversation so far, to free up room for more\nClaude Code",
      "/context\nHow much of the conversation’s room is used, and by what\nClaude Code",
    ]);
    // Up from the first wraps round to the last; Tab puts it in the line.
    await prompt.press("ArrowUp");
    await prompt.press("Tab");
    assert.equal(await prompt.inputValue(), "/context ");
    await countComesTo(page.locator(".assist-suggestions"), 0, "the suggestions closed once one is taken");
    await prompt.fill("/");
    await prompt.press("Escape");
    await countComesTo(page.locator(".assist-suggestions"), 0, "the suggestions closed by Escape");
    await prompt.fill("");
  });

  test("a chat with a command the assistant ran", async () => {
    await send("widen the tolerance");
    await chat().getByText("The tolerance is now 0.5.").waitFor({ timeout: 30_000 });
    const turns = chat().locator(".assist-turn");
    assert.deepEqual(await turns.allInnerTexts(), [
      "Claude Code is ready.",
      "You\nwiden the tolerance",
      "Claude\nI will check the inspection first.",
      "Bash: velmor validate pipeline.toml\nok",
      "Claude\nThe tolerance is now 0.5.",
    ]);
    await page.waitForFunction(() => document.querySelector(".assist-status") === null);
    const meter = page.locator(".assist-context");
    assert.equal(await meter.innerText(), "1.2k / 200k");
    assert.equal(await meter.getAttribute("title"), "Context: 1,234 of 200,000 tokens (1%)");
    const [first] = turnsLogged();
    assert.equal(first.prompt, "widen the tolerance");
    assert.ok(!first.args.includes("--resume"));
    await checkedShot(chat(), shots.path, "assistant-tool-turn", { reference: true });
  });

  test("an approval runs the command only once it is given, and what comes meanwhile is counted", async () => {
    await send("deploy it");
    const asked = chat().locator(".assist-asked");
    await asked.getByText("This changes what the line does. Run it?").waitFor({ timeout: 30_000 });
    assert.equal(await asked.locator(".assist-command").innerText(), "velmor deploy line3");
    await page.waitForFunction(() => document.querySelector(".assist-status") === null);
    await asked.getByRole("button", { name: "Run it", exact: true }).click();
    // Looking at the Errors tab while the assistant works: its words count as unread.
    await page.getByRole("tab", { name: "Errors" }).click();
    await page.locator(".errors-tab").waitFor({ timeout: 20_000 });
    writeFileSync(join(bin, "looked-away"), "");
    const unread = page.locator(".dock-unread");
    await unread.waitFor({ timeout: 30_000 });
    assert.ok(Number(await unread.innerText()) >= 1);
    await page.getByRole("tab", { name: /^Assistant/ }).click();
    await unread.waitFor({ state: "detached", timeout: 5_000 });
    await chat().getByText("Deployed.").waitFor({ timeout: 30_000 });
    // Back in view, the chat follows what arrived meanwhile to its end.
    await page.waitForFunction(() => {
      const area = document.querySelector(".assist-chat");
      return area.scrollHeight - area.scrollTop - area.clientHeight <= 1;
    });
    assert.equal(await asked.getAttribute("data-answered"), "true");
    assert.equal(await asked.getByRole("button", { name: "Run it", exact: true }).getAttribute("aria-pressed"), "true");
    const logged = turnsLogged();
    assert.deepEqual(
      logged.slice(1).map((turn) => turn.prompt),
      ["deploy it", "Yes, run `velmor deploy line3`."],
    );
    // Every later turn goes on with the assistant's session.
    assert.ok(logged.slice(1).every((turn) => turn.args.includes("--resume") && turn.args.includes("s1")));
  });

  test("a box marked on the picture goes with the next prompt, its description first", async () => {
    await page.getByRole("button", { name: "Run inspection" }).click();
    await page.locator(".picture-frame").waitFor({ timeout: 60_000 });
    const picture = page.locator(".picture-stack");
    const attached = page.locator(".assist-attachment");
    // Drags between two places given as shares of the shown picture's width and height.
    const mark = async (from, to) => {
      await page.getByRole("button", { name: "Mark", exact: true }).click();
      const box = await picture.boundingBox();
      await page.mouse.move(box.x + box.width * from, box.y + box.height * from);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * to, box.y + box.height * to, { steps: 4 });
      await page.mouse.up();
      await attached.getByText("goes with what you type next").waitFor({ timeout: 10_000 });
    };
    await mark(0.1, 0.3);
    await attached.getByRole("button", { name: "Leave the picture out" }).click();
    await countComesTo(attached, 0, "the picture left out");

    // The 64 x 64 picture of the example: the box covers the pixels 16 to 47 each way.
    await mark(0.26, 0.74);
    await send("look at this");
    await chat().getByText("I see the box.").waitFor({ timeout: 30_000 });
    await page.waitForFunction(() => document.querySelector(".assist-status") === null);
    await countComesTo(attached, 0, "the attached picture gone once sent: it is sent once");
    await countComesTo(chat().locator(".assist-turn").filter({ hasText: "look at this" }).locator("img.assist-picture"), 1, "the picture shown in the turn it went with");
    const turn = turnsLogged().at(-1);
    assert.equal(
      turn.prompt,
      "The attached picture is the frame `cam.image` as node `cam` shows it, 64 × 64 pixels. " +
        "I drew a box on it from (16, 16) to (48, 48), 32 × 32 pixels (x to the right and y down from its top left corner, in its pixels)." +
        "\n\nlook at this",
    );
    assert.equal(turn.images.length, 1);
    const sent = decodePng(Buffer.from(turn.images[0], "base64"));
    assert.deepEqual([sent.width, sent.height], [64, 64]);
    const magenta = hexColour("#ff00ff");
    assert.ok(near(pixelAt(sent, 16, 30), magenta, 40), "the box's left edge is drawn");
    assert.ok(near(pixelAt(sent, 47, 30), magenta, 40), "the box's right edge is drawn");
    for (const [x, y] of [[32, 32], [15, 30], [48, 30], [5, 5]]) assert.ok(!near(pixelAt(sent, x, y), magenta, 40), `${x},${y} is the frame's own`);
  });

  test("Stop ends the waiting and the tab takes the next prompt", async () => {
    await send("think slowly");
    await chat().getByText("Working on it.").waitFor({ timeout: 30_000 });
    const stop = page.getByRole("button", { name: "Stop" });
    assert.equal(await stop.getAttribute("title"), "Stop. What it already changed stays changed; Discard undoes that.");
    assert.match(await page.locator(".assist-status").innerText(), /Writing…\s*\d+s/);
    await stop.click();
    await chat().locator(".assist-refused", { hasText: "The stream was stopped." }).waitFor({ timeout: 10_000 });
    await countComesTo(page.locator(".assist-status"), 0, "the status line gone once stopped");
    await page.getByLabel("Prompt").fill("/effort");
    await page.getByLabel("Prompt").press("Enter");
    await chat().getByText("Effort: the default. The levels: low, medium, high, xhigh, max.").waitFor();
  });

  test("the conversation, and a turn still running, live on while another page is shown", async () => {
    const stopped = chat().locator(".assist-refused", { hasText: "The stream was stopped." });
    const stoppedBefore = await stopped.count();
    const before = await chat().locator(".assist-turn").allInnerTexts();
    await send("think slowly");
    await page.locator(".assist-status").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "HMI", exact: true }).click();
    await page.locator(".hmi-editor").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Design", exact: true }).click();
    await chat().locator(".assist-turn").nth(before.length).waitFor({ timeout: 20_000 });
    const after = await chat().locator(".assist-turn").allInnerTexts();
    assert.deepEqual(after.slice(0, before.length), before, "the turns before are still there");
    assert.equal(after[before.length], "You\nthink slowly");
    // The turn was not stopped by the page change: it is still running, and Stop ends it.
    await countComesTo(page.locator(".assist-status"), 1, "the turn still running after the page change");
    await page.getByRole("button", { name: "Stop" }).click();
    await page.waitForFunction(
      ([count]) => [...document.querySelectorAll(".assist-chat .assist-refused")].filter((turn) => turn.textContent.includes("The stream was stopped.")).length > count,
      [stoppedBefore],
      { timeout: 10_000 },
    );
  });

  test("another assistant starts a new conversation, and the choice is kept", async () => {
    const choice = page.getByLabel("Assistant", { exact: true });
    await choice.selectOption("codex");
    const turns = chat().locator(".assist-turn");
    await waitUntil(
      async () => JSON.stringify(await turns.allInnerTexts()) === JSON.stringify(["Now talking to Codex. New conversation; the draft is as it was."]),
      async () => `a new conversation with Codex alone in the chat: ${JSON.stringify(await turns.allInnerTexts())}`,
    );
    await page.locator(".assist-word", { hasText: "not installed" }).waitFor();
    assert.match(await page.locator(".assist-state").innerText(), /^Codex was not found on this machine\. Install it from https:\/\//);
    assert.equal(await page.getByLabel("Prompt").getAttribute("placeholder"), "Codex is not installed");
    assert.equal(await page.getByLabel("Prompt").isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Check again" }).getAttribute("title"), "Look for Codex on this machine again.");

    await page.reload();
    await page.getByRole("tab", { name: /^Assistant/ }).click();
    assert.equal(await page.getByLabel("Assistant", { exact: true }).inputValue(), "codex");
    await page.getByLabel("Assistant", { exact: true }).selectOption("off");
    await page.locator(".assist-turn", { hasText: "Disconnected. Nothing typed here is sent anywhere until an assistant is chosen again." }).waitFor({ timeout: 20_000 });
    assert.equal(await page.locator(".assist-turn").innerText(), "Disconnected. Nothing typed here is sent anywhere until an assistant is chosen again.");
    assert.equal(await page.getByLabel("Prompt").getAttribute("placeholder"), "Disconnected");
    assert.equal(await page.evaluate(() => localStorage.getItem("velmor.assistant.backend")), "off");
  });

  test("the prompt and Send stay in sight in the dock of a small window, however long the words above them", async () => {
    await page.setViewportSize({ width: 1280, height: 720 });
    try {
      await page.getByLabel("Assistant", { exact: true }).selectOption("codex");
      await page.locator(".assist-word", { hasText: "not installed" }).waitFor();
      const dock = await page.locator(".dock-content:not([hidden])").boundingBox();
      for (const control of [page.getByLabel("Prompt"), page.getByRole("button", { name: "Send" })]) {
        const box = await control.boundingBox();
        assert.ok(box.y >= dock.y && box.y + box.height <= dock.y + dock.height, `${JSON.stringify(box)} lies outside the dock ${JSON.stringify(dock)}`);
      }
    } finally {
      await page.setViewportSize({ width: 1280, height: 900 });
    }
  });
});
