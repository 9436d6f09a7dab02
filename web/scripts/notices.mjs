// The notices of the npm packages the built client carries: every package of the lock file that
// is not only a development tool, with its licence and the licence text it ships.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

function licenceText(folder) {
  if (!existsSync(folder)) return "";
  const file = readdirSync(folder)
    .filter((name) => /^(licen[cs]e|copying)(\.|$)/i.test(name))
    .sort()[0];
  return file ? readFileSync(join(folder, file), "utf8").trim() : "";
}

// A package of type declarations alone (as every @types/ one) puts no code into the client.
function typesOnly(folder) {
  const file = join(folder, "package.json");
  if (!existsSync(file)) return false;
  const manifest = JSON.parse(readFileSync(file, "utf8"));
  return Boolean(manifest.types || manifest.typings) && !manifest.main && !manifest.module && !manifest.exports;
}

export function noticesText(web) {
  const lock = JSON.parse(readFileSync(join(web, "package-lock.json"), "utf8"));
  const carried = Object.entries(lock.packages ?? {})
    .filter(([path, entry]) => path.startsWith("node_modules/") && !entry.dev && !path.includes("node_modules/@types/") && !typesOnly(join(web, path)))
    .map(([path, entry]) => {
      const name = path.slice(path.lastIndexOf("node_modules/") + "node_modules/".length);
      return { name, version: entry.version ?? "", licence: entry.license ?? "see its text", text: licenceText(join(web, path)) };
    })
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  let text =
    "\n## The editor's web client\n\n" +
    "The web client built into the program carries these npm packages, each under the licence named beside it:\n\n";
  for (const p of carried) text += `- ${p.name} ${p.version}: ${p.licence}\n`;
  // Packages that ship the same text share one copy of it.
  const byText = new Map();
  for (const p of carried) {
    if (p.text === "") continue;
    const names = byText.get(p.text) ?? [];
    names.push(p.name);
    byText.set(p.text, names);
  }
  for (const [licence, names] of byText) {
    text += `\n### ${names.join(", ")}\n\n\`\`\`\n${licence}\n\`\`\`\n`;
  }
  return text;
}
