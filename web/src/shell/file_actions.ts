// The File menu's commands that need more than one verb: new, open a package, save as, exports.
import type { ServerLayer } from "../server/client.ts";
import { offerDownload } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { inspectionPath } from "./browse_listing.ts";
import { packageFolderName, unpackUnderFreeName } from "./unpack_names.ts";

async function run(server: ServerLayer, argv: string[]) {
  const answer = await server.runVerb(argv);
  if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
  return answer.stdout.trim();
}

// The folder that holds the inspection folder (or loose pipeline file) `path` names.
export function parentFolder(path: string): string {
  const trimmed = path.replace(/[\\/]pipeline\.toml$/, "").replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return cut > 0 ? trimmed.slice(0, cut) : ".";
}

// The inspection folder's own name, as the path names it.
export function inspectionFolderName(pipeline: string): string {
  const parts = pipeline.replace(/[\\/]pipeline\.toml$/, "").split(/[\\/]/).filter(Boolean);
  return parts[parts.length - 1] ?? "inspection";
}

export async function newInspection(server: ServerLayer, name: string, folder: string): Promise<string> {
  return run(server, ["new", name, "--at", folder]);
}

export async function defaultLocation(server: ServerLayer): Promise<string> {
  return run(server, ["new", "--default-location"]);
}

// Unpacks the package at `packagePath` (on the server's computer) beside the open inspection,
// under the first free name made from `fileName`; gives the new inspection's folder.
export async function unpackPackage(server: ServerLayer, packagePath: string, fileName: string, openPipeline: string): Promise<string> {
  const name = packageFolderName(fileName);
  const beside = parentFolder(openPipeline || "./x");
  const outcome = await unpackUnderFreeName(name, async (folderName) => {
    const folder = inspectionPath(beside, folderName);
    const argv = ["unpack", packagePath, folder];
    const answer = await server.runVerb(argv);
    return { ok: answer.exit === 0, message: answer.exit === 0 ? folder : failedVerbMessage(argv, answer) };
  });
  if (outcome.message !== undefined) throw new Error(outcome.message);
  return inspectionPath(beside, outcome.folder!);
}

// Uploads a package chosen from this computer and unpacks it beside the open inspection.
export async function openPackage(server: ServerLayer, file: File, openPipeline: string): Promise<string> {
  const stored = await server.upload(file, file.name);
  // The server's copy of the package goes once it was unpacked, or refused.
  return unpackPackage(server, stored, file.name, openPipeline).finally(() => server.discardUpload(stored));
}

export async function saveAs(server: ServerLayer, pipeline: string, name: string, folder: string): Promise<string> {
  await server.flushWriters();
  return run(server, ["draft", pipeline, "--save-as", name, "--at", folder]);
}

export async function exportProject(server: ServerLayer, pipeline: string, withSource: boolean): Promise<void> {
  offerDownload(await server.exportPipeline(pipeline, withSource));
}

export async function exportPipelineToml(server: ServerLayer, pipeline: string): Promise<void> {
  const argv = ["source", pipeline];
  const answer = await server.runVerb(argv);
  if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
  offerDownload({ fileName: `${inspectionFolderName(pipeline)}.toml`, bytes: new Blob([answer.stdout], { type: "text/plain" }) });
}
