// An independent EtherNet/IP client (st-ethernet-ip) of the simulated controller: unconnected
// messaging, no Forward Open. Usage: node st_client.js <peers folder> <address> <step>...
// where a step is read:<tag>, write:<tag>:<json value>, or list. Prints one JSON line per step.
const path = require("path");
const { Controller, Tag } = require(path.join(process.argv[2], "node_modules", "st-ethernet-ip"));

async function main() {
  const plc = new Controller(false);
  await plc.connect(process.argv[3], 0, false);
  for (const step of process.argv.slice(4)) {
    const [op, name, ...rest] = step.split(":");
    try {
      if (op === "list") {
        await plc.getControllerTagList(plc.state.tagList);
        const names = plc.state.tagList.tags.map((t) => t.name).sort();
        console.log(JSON.stringify({ list: names }));
      } else if (op === "read") {
        const tag = new Tag(name);
        await plc.readTag(tag);
        console.log(JSON.stringify({ read: name, value: tag.value }));
      } else if (op === "readstring") {
        // Without the STRING template (the controller serves none) the client hands back the
        // structure's bytes: LEN, then the 84 data bytes.
        const tag = plc.newTag(name);
        await plc.readTag(tag);
        const raw = Buffer.from(tag.value);
        const length = raw.readUInt32LE(0);
        console.log(JSON.stringify({ read: name, bytes: raw.length, value: raw.subarray(4, 4 + length).toString() }));
      } else if (op === "write") {
        const tag = new Tag(name);
        await plc.readTag(tag);
        await plc.writeTag(tag, JSON.parse(rest.join(":")));
        console.log(JSON.stringify({ wrote: name }));
      }
    } catch (e) {
      console.log(JSON.stringify({ step, error: String(e && e.message ? e.message : e) }));
    }
  }
  plc.destroy();
}

main().then(() => process.exit(0), (e) => {
  console.log(JSON.stringify({ error: String(e && e.message ? e.message : e) }));
  process.exit(1);
});
