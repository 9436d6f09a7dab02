// An independent MCP client (the official TypeScript SDK): starts `velmor mcp --dir <folder>`
// over standard input and output, makes the calls a host makes, and prints what it got as one
// JSON line.
// Usage: node mcp_sdk_client.mjs <peers folder> <velmor program> <inspections folder> <document>
import path from "node:path";
import { pathToFileURL } from "node:url";

const [peers, program, folder, document] = process.argv.slice(2);
const sdk = (file) =>
  import(pathToFileURL(path.join(peers, "node_modules/@modelcontextprotocol/sdk/dist/esm", file)));
const { Client } = await sdk("client/index.js");
const { StdioClientTransport } = await sdk("client/stdio.js");

const client = new Client({ name: "velmor-peer-test", version: "1.0.0" });
const transport = new StdioClientTransport({
  command: program,
  args: ["mcp", "--dir", folder],
  stderr: "pipe",
});
let serverErr = "";
transport.stderr?.on("data", (chunk) => (serverErr += chunk));
await client.connect(transport);

const call = async (name, args) => {
  const answer = await client.callTool({ name, arguments: args });
  return { text: answer.content.map((part) => part.text).join(""), isError: answer.isError };
};

const report = {
  server: client.getServerVersion(),
  instructions: client.getInstructions(),
  tools: (await client.listTools()).tools,
  guide: await call("velmor_guide", {}),
  validate: await call("velmor", { args: ["validate", "broken", "--verbose"] }),
  edit: await call("velmor_edit", {
    verb: "set",
    pipeline: "seat",
    args: ["cam", "directory", "frames"],
  }),
  created: await call("velmor_new", { name: "fresh" }),
  source: await call("velmor_edit", { verb: "source", pipeline: "fresh", document }),
};
try {
  await client.callTool({ name: "velmor_delete", arguments: {} });
  report.unknown = { code: null };
} catch (error) {
  report.unknown = { code: error.code, message: error.message };
}
await client.close();
report.serverErr = serverErr;
process.stdout.write(JSON.stringify(report) + "\n");
