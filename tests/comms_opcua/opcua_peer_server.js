// node-opcua as the PLC's OPC UA server for the link tests: SecurityPolicy None, anonymous, on
// 127.0.0.1. Arguments: port, token lifetime in ms (0 for the default), PKI folder, then any
// number of `name=Type` for more variables under PLC (false or 0 at first). Prints "ready" once
// it listens.
"use strict";
const path = require("path");
const opcua = require(path.join(__dirname, "../peers/node_modules/node-opcua"));
const { OPCUAServer, OPCUACertificateManager, Variant, DataType, SecurityPolicy,
        MessageSecurityMode, StatusCodes } = opcua;

async function main() {
  const [port, lifetime, pki, ...more] = process.argv.slice(2);
  const options = {
    port: Number(port),
    hostname: "127.0.0.1",
    alternateHostname: ["127.0.0.1"],
    securityPolicies: [SecurityPolicy.None],
    securityModes: [MessageSecurityMode.None],
    allowAnonymous: true,
    serverCertificateManager: new OPCUACertificateManager({ rootFolder: path.join(pki, "server") }),
    userCertificateManager: new OPCUACertificateManager({ rootFolder: path.join(pki, "user") }),
    serverInfo: { applicationName: { text: "node-opcua peer" } },
  };
  if (Number(lifetime) > 0) options.defaultSecureTokenLifetime = Number(lifetime);
  const server = new OPCUAServer(options);
  await server.initialize();
  const addressSpace = server.engine.addressSpace;
  const ns = addressSpace.getOwnNamespace();
  const objects = addressSpace.rootFolder.objects;
  const plc = ns.addObject({ organizedBy: objects, browseName: "PLC", nodeId: "s=PLC" });
  const add = (parent, name, dataType, value, arrayType) => {
    ns.addVariable({
      componentOf: parent,
      browseName: name,
      nodeId: "s=" + name,
      dataType,
      valueRank: arrayType === opcua.VariantArrayType.Array ? 1 : -1,
      accessLevel: "CurrentRead | CurrentWrite",
      userAccessLevel: "CurrentRead | CurrentWrite",
      value: new Variant({
        dataType: DataType[dataType],
        arrayType: arrayType || opcua.VariantArrayType.Scalar,
        value,
      }),
    });
  };
  add(plc, "Boolean", "Boolean", true);
  add(plc, "SByte", "SByte", -5);
  add(plc, "Byte", "Byte", 200);
  add(plc, "Int16", "Int16", -300);
  add(plc, "UInt16", "UInt16", 60000);
  add(plc, "Int32", "Int32", -70000);
  add(plc, "UInt32", "UInt32", 4000000000);
  add(plc, "Int64", "Int64", [0xFFFFFFFF, 0xFFFFFFFE]);  // -2 as high and low words
  add(plc, "UInt64", "UInt64", [0, 5]);
  add(plc, "Float", "Float", 1.5);
  add(plc, "Double", "Double", -2.25);
  add(plc, "String", "String", "hello");
  add(plc, "BigString", "String", "x".repeat(200 * 1024));
  add(plc, "Int32Array", "Int32", new Int32Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]),
      opcua.VariantArrayType.Array);
  add(plc, "DoubleArray", "Double", new Float64Array([0.5, 1.5, 2.5]),
      opcua.VariantArrayType.Array);
  for (const item of more) {
    const [name, type] = item.split("=");
    add(plc, name, type, type === "Boolean" ? false : 0);
  }
  const many = ns.addObject({ organizedBy: objects, browseName: "Many", nodeId: "s=Many" });
  for (let i = 0; i < 1500; ++i) add(many, "Many" + String(i).padStart(4, "0"), "Int32", i);
  await server.start();
  process.stdout.write("ready\n");
  process.on("SIGTERM", async () => {
    await server.shutdown(0);
    process.exit(0);
  });
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + "\n");
  process.exit(1);
});
