import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { storedCommsPlace } from "../src/comms/comms_places.ts";
import { onMachine, outputMessage } from "../src/comms/comms_words.ts";
import { fireArgv, fireEntries, fireOutcome, WrittenValues } from "../src/comms/fire_form.ts";
import { firewallOutcome } from "../src/comms/firewall.ts";
import { sinceText, stepsFromEvents, stepsFromStatus } from "../src/comms/handshake_steps.ts";
import { changedFields, fieldsArgv, freeFieldName, plcRows, usedBy, type Field } from "../src/comms/interface_fields.ts";
import { addArgv, hasFirewallStep, isNetId, missingText, netIdFromAddress } from "../src/comms/link_form.ts";
import { linkLine, listeningPort } from "../src/comms/protocols.ts";
import { type StatusChange, StatusPoller } from "../src/comms/status_poll.ts";
import type { GraphNode } from "../src/design/inspector/records.ts";

describe("the link form", () => {
  test("an ADS address of four numbers gives the PLC's AMS Net ID; anything else gives none", () => {
    const cases: Array<[string, string | undefined]> = [
      ["192.168.1.10", "192.168.1.10.1.1"],
      [" 10.0.0.7 ", "10.0.0.7.1.1"],
      ["192.168.1.256", undefined],
      ["plc.local", undefined],
      ["192.168.1", undefined],
      ["", undefined],
    ];
    for (const [address, wanted] of cases) assert.equal(netIdFromAddress(address), wanted, address);
  });

  test("a typed Net ID is checked, not replaced; the first missing thing greys Check", () => {
    const ads = (values: Record<string, string>, name = "plc") => missingText({ name, protocol: "ads", values });
    assert.equal(ads({}, " "), "Needs a name.");
    assert.equal(ads({}), "Needs address.");
    assert.equal(ads({ host: "10.0.0.7" }), "Needs PLC's AMS Net ID.");
    assert.equal(ads({ host: "10.0.0.7", net_id: "5.1.1.1.1.1" }), "Needs this computer's AMS Net ID.");
    assert.equal(
      ads({ host: "10.0.0.7", net_id: "5.1.1.1.1.256", source_net_id: "10.0.0.2.1.1" }),
      "PLC's AMS Net ID is six numbers with dots between them, each 0 to 255, such as 192.168.1.10.1.1.",
    );
    assert.equal(ads({ host: "10.0.0.7", net_id: "5.1.1.1.1.1", source_net_id: "10.0.0.2.1.1" }), undefined);
    assert.equal(missingText({ name: "line", protocol: "tcp", values: { role: "server" } }), "Needs port.");
    assert.equal(isNetId("1.2.3.4.5"), false);
    assert.equal(isNetId("1.2.3.4.5.1000"), false);
  });

  test("add writes each non-empty setting in the protocol's order", () => {
    assert.deepEqual(addArgv({ name: " plc ", protocol: "modbus_tcp", values: { port: "1502", host: "127.0.0.1", unit: " " } }), [
      "comms", "add", "plc", "modbus_tcp", "host=127.0.0.1", "port=1502",
    ]);
  });

  test("the Firewall step is there only for a link the PLC connects to, on a connected machine", () => {
    const cases: Array<[string, Record<string, string>, string, boolean]> = [
      ["tcp", { role: "server", port: "2000" }, "cell-3", true],
      ["tcp", { port: "2000" }, "cell-3", true],
      ["tcp", { role: "client", port: "2000" }, "cell-3", false],
      ["tcp", { role: "server", port: "2000" }, "", false],
      ["modbus_tcp", { role: "server" }, "cell-3", true],
      ["modbus_tcp", { role: "client" }, "cell-3", false],
      ["ads", { host: "1.2.3.4" }, "cell-3", false],
    ];
    for (const [protocol, values, machine, wanted] of cases) {
      assert.equal(hasFirewallStep({ protocol, values }, machine), wanted, `${protocol} ${JSON.stringify(values)} on '${machine}'`);
    }
    assert.equal(listeningPort("modbus_tcp", { role: "server" }), 502);
    assert.equal(listeningPort("tcp", { port: "70000" }), undefined);
    assert.equal(listeningPort("tcp", { port: "20.5" }), undefined);
  });

  test("links, machines and messages", () => {
    assert.equal(linkLine("modbus_tcp", "127.0.0.1:1502 unit 1"), "Modbus TCP · 127.0.0.1:1502 unit 1");
    assert.equal(linkLine("profinet"), "PROFINET");
    assert.deepEqual(onMachine(["comms", "check", "plc"], "cell"), ["comms", "check", "plc", "--on", "cell"]);
    assert.deepEqual(onMachine(["comms", "links", "--on", "other"], "cell"), ["comms", "links", "--on", "other"]);
    assert.deepEqual(onMachine(["comms", "status", "p.toml"], "cell"), ["comms", "status", "p.toml"]);
    assert.deepEqual(onMachine(["comms", "check", "plc"], ""), ["comms", "check", "plc"]);
    assert.equal(outputMessage("\n  ERROR:  no Modbus server answered\nmore"), "No Modbus server answered.");
    assert.equal(outputMessage("is it there?"), "Is it there?");
    assert.equal(outputMessage(" \n"), "It did not answer.");
    assert.deepEqual(["link", "monitor", "export", "interface", "nonsense", ""].map(storedCommsPlace), [
      "links", "test", "code", "interface", "links", "links",
    ]);
  });

  test("the firewall's done event, and its defaults", () => {
    const ask = { machine: "cell", port: 2000 };
    assert.deepEqual(firewallOutcome({ event: "done", ok: true }, ask), { ok: true, text: "cell lets TCP 2000 through" });
    assert.deepEqual(firewallOutcome({ ok: true, said: "opened" }, ask), { ok: true, text: "opened" });
    assert.deepEqual(firewallOutcome({ ok: false, reason: "wrong password" }, ask), { ok: false, text: "wrong password" });
    assert.deepEqual(firewallOutcome(undefined, ask), { ok: false, text: "It did not answer." });
  });
});

describe("the interface's fields", () => {
  const columns = [
    { name: "name", type: "string" },
    { name: "type", type: "enum" },
    { name: "value", type: "reference" },
  ];
  const fields: Field[] = [{ name: "n", type: "int", value: "ask.request.recipe" }];

  test("removing the last field unsets `field`; other changes set the whole list", () => {
    const removed = changedFields(fields, { kind: "remove", index: 0 })!;
    assert.deepEqual(fieldsArgv("p.toml", "tell", removed, columns), ["unset", "p.toml", "tell", "field"]);
    const added = changedFields(fields, { kind: "add", field: { name: freeFieldName(fields), type: "real", value: "m.width" } })!;
    assert.deepEqual(fieldsArgv("p.toml", "tell", added, columns), [
      "set", "p.toml", "tell", "field",
      "[{ name = 'n', type = 'int', value = 'ask.request.recipe' }, { name = 'field_1', type = 'real', value = 'm.width' }]",
    ]);
  });

  test("edits are trimmed, an empty text takes the key out, an empty name writes nothing", () => {
    const trigger: Field[] = [{ name: "recipe", type: "int", design: 12 }];
    assert.deepEqual(changedFields(trigger, { kind: "edit", index: 0, key: "design", text: " 5 " }), [{ name: "recipe", type: "int", design: 5 }]);
    assert.deepEqual(changedFields(trigger, { kind: "edit", index: 0, key: "design", text: "" }), [{ name: "recipe", type: "int" }]);
    assert.equal(changedFields(trigger, { kind: "edit", index: 0, key: "name", text: "  " }), undefined);
    assert.deepEqual(changedFields(trigger, { kind: "edit", index: 0, key: "name", text: " part " }), [{ name: "part", type: "int", design: 12 }]);
    assert.equal(freeFieldName([{ name: "field_1", type: "int" }, { name: "field_3", type: "int" }]), "field_2");
  });

  test("a reference is used where a setting names it as a whole word", () => {
    const nodes = [
      { id: "ask", type: "trigger", params: { field: [{ name: "recipe" }] } },
      { id: "a", type: "x", params: { expression: "ask.request.recipe > 2" } },
      { id: "b", type: "x", params: { expression: "mask.request.recipe + ask.request.recipes" } },
      { id: "c", type: "x", params: { expression: "x.ask.request.recipe" } },
      { id: "d", type: "x", params: { field: [{ value: "ask.request.recipe" }] } },
    ] as GraphNode[];
    assert.deepEqual(usedBy(nodes, "ask.request.recipe", "ask"), ["a", "d"]);
  });

  test("rows on the PLC come from the slots, else sit under the root", () => {
    const slots = [{ member: "Trigger", type: "bool", address: "100.0", handshake: true }, { member: "recipe", type: "int", address: "101:int" }];
    assert.deepEqual(plcRows("request", [], { root: "100", slots }).map((r) => [r.name, r.address, r.handshake]), [
      ["Trigger", "100.0", true],
      ["recipe", "101:int", false],
    ]);
    assert.deepEqual(plcRows("response", [{ name: "ok", type: "bool" }], { root: "GVL.stRes" }).map((r) => r.address), [
      "GVL.stRes.Busy", "GVL.stRes.Done", "GVL.stRes.ResultValid", "GVL.stRes.ok",
    ]);
  });
});

describe("the Test place", () => {
  test("the fire form offers what was written here, else the design value", () => {
    const fields: Field[] = [
      { name: "recipe", type: "int", design: 12 },
      { name: "part", type: "string", design: "A-1" },
      { name: "lot", type: "int" },
    ];
    const rows = plcRows("request", fields, { root: "GVL.stReq" });
    const written = new WrittenValues();
    written.remember("plc", "GVL.stReq.recipe", "5");
    written.remember("other", "GVL.stReq.part", "B");
    const entries = fireEntries(fields, rows, "plc", written);
    assert.deepEqual(entries, [
      { name: "recipe", value: "5", source: "as you wrote it" },
      { name: "part", value: "A-1", source: "the design value" },
      { name: "lot", value: "", source: "no design value" },
    ]);
    assert.deepEqual(fireArgv("p.toml", entries), ["comms", "fire", "p.toml", "--json", "recipe=5", "part=A-1"]);
  });

  test("the fire answer: faults, the request as asked, and what the PLC read", () => {
    const rows = plcRows("request", [], { root: "100", slots: [{ member: "recipe", address: "101:int" }] });
    assert.deepEqual(fireOutcome("not json", rows), { failed: "not json" });
    assert.deepEqual(fireOutcome('{"fault":[{"node":"ask","fault":"no link"},{"node":"tell","fault":"late"}]}', rows), {
      failed: "ask: no link tell: late",
    });
    assert.deepEqual(
      fireOutcome(
        '{"request":[{"address":"101:int","value":5},{"address":"GVL.stReq.ok","value":true},{"address":"s","value":"x"}],"answer":[{"address":"151:int","value":5},{"address":"152","error":"gone"}],"fault":[]}',
        rows,
      ),
      {
        asked: 'Asked with recipe = 5, ok = TRUE, s = "x"; the PLC read the answer below.',
        read: [
          { address: "151:int", value: "5" },
          { address: "152", value: "not on the PLC" },
        ],
      },
    );
    assert.equal((fireOutcome('{"request":[],"answer":[]}', rows) as { asked: string }).asked, "Asked with no fields; the PLC read the answer below.");
  });

  test("the stepper from the status on this computer", () => {
    const marks = (steps: ReturnType<typeof stepsFromStatus>) => steps.map((s) => s.state[0]).join("");
    assert.equal(marks(stepsFromStatus({ link: "plc", error: "gone" }, false, 0)), "fppppp");
    assert.equal(marks(stepsFromStatus({ link: "plc", phase: "idle", waiting_on: "line" }, false, 0)), "ddappp");
    assert.equal(marks(stepsFromStatus({ link: "plc", phase: "asked" }, true, 0)), "dpdapp");
    assert.equal(marks(stepsFromStatus({ link: "plc", phase: "answered" }, false, 0)), "ddddda");
    assert.equal(marks(stepsFromStatus({ link: "plc", phase: "acknowledged" }, false, 0)), "dddddd");
    const busy = stepsFromStatus({ link: "plc", phase: "busy", waiting_on: "inspection", said: "ok" }, false, 12_400);
    assert.equal(busy[0]!.words, "ok");
    assert.equal(busy[3]!.words, "waiting on the inspection for 12s");
    assert.deepEqual([0, 999, 9_950, 10_000, 119_400, 125_000].map(sinceText), ["0.0s", "1.0s", "9.9s", "10s", "119s", "2min"]);
  });

  test("the stepper from a test's step events", () => {
    const events = [
      { event: "step", step: "listening", ok: true, port: 2000, connects_in: true },
      { event: "step", step: "port_open", ok: true, connects_in: true },
      { event: "step", step: "trigger", ok: true, request: "TRIG,12" },
      { event: "step", step: "busy", ok: true, ms: 41 },
    ];
    const running = stepsFromEvents(events, "cell", true);
    assert.deepEqual(running.steps.map((s) => [s.state, s.words]), [
      ["done", "cell listens on :2000"],
      ["done", "from the network, not just itself"],
      ["done", "TRIG,12"],
      ["done", "answered in 41 ms"],
      ["active", "waiting…"],
      ["pending", ""],
    ]);
    const failed = stepsFromEvents([{ event: "step", step: "reached", ok: false, said: "no agent" }], "cell", false);
    assert.deepEqual(failed.steps.map((s) => s.state), ["failed", "pending", "pending", "pending", "pending", "pending"]);
  });
});

describe("the status reads of the Test place", () => {
  test("each read passes the last phases; only a changed answer is handed on, keeping when its phase began", async (t) => {
    t.mock.timers.enable({ apis: ["setTimeout"] });
    const status = (phase: string) => ({ exit: 0, stdout: JSON.stringify({ links: [{ link: "plc", phase }] }), stderr: "", command: "" });
    const answers = [status("idle"), status("idle"), status("asked"), { exit: 7, stdout: "", stderr: "error: the PLC went away", command: "" }];
    const sent: string[][] = [];
    const changes: StatusChange[] = [];
    let clock = 1000;
    const poller = new StatusPoller(
      async (argv) => {
        sent.push([...argv]);
        return answers[Math.min(sent.length - 1, answers.length - 1)]!;
      },
      "p.toml",
      (change) => changes.push(change),
      () => clock,
    );
    const settle = () => new Promise<void>((resolve) => setImmediate(resolve));
    poller.start();
    for (let i = 0; i < 3; ++i) {
      await settle();
      clock += 1000;
      t.mock.timers.tick(1000);
    }
    await settle();
    poller.stop();
    assert.deepEqual(sent, [
      ["comms", "status", "p.toml", "--json"],
      ["comms", "status", "p.toml", "--after", "plc=idle", "--json"],
      ["comms", "status", "p.toml", "--after", "plc=idle", "--json"],
      ["comms", "status", "p.toml", "--after", "plc=asked", "--json"],
    ]);
    assert.deepEqual(
      changes.map((c) => [c.read.state, c.phases.plc]),
      [
        ["read", { phase: "idle", since: 1000 }],
        ["read", { phase: "asked", since: 3000 }],
        ["failed", { phase: "asked", since: 3000 }],
      ],
    );
    assert.deepEqual(changes[2]!.read, { state: "failed", message: "The PLC went away." });
  });
});
