// The libraries a node is built with (`node lib ls`), each one the node names with a way to take
// it out (`node lib rm`), and a way to find one (`node lib search`), ask what it would bring
// (`node lib info`) and add it (`node lib add`). Adding and removing build the node again.
import { useCallback, useEffect, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { failedVerbMessage, type VerbAnswer } from "../server/messages.ts";
import { libraryRow, readLibraryInfo, readLibraryList, refusalLines, type LibraryInfo, type LibraryList } from "./libraries.ts";
import { ProgressView } from "../shell/ProgressView.tsx";
import { messageOf } from "./node_context.ts";
import { Button, Checkbox, Table, TextField } from "../ui/index.ts";

interface Props {
  server: ServerLayer;
  folder: string;
  // A library added or taken out: the node was built again.
  onChanged(): void;
}

// A `node lib` answer's JSON, which it prints also when it refuses (exit 3); a failure without
// any is the command's error.
async function libJson(server: ServerLayer, argv: string[]): Promise<unknown> {
  const answer: VerbAnswer = await server.runVerb(argv);
  if (answer.stdout.trim() !== "") return JSON.parse(answer.stdout) as unknown;
  throw new Error(failedVerbMessage(argv, answer));
}

interface Hit {
  name: string;
  version: string;
  about: string;
}

export function LibrariesPanel({ server, folder, onChanged }: Props) {
  const [list, setList] = useState<LibraryList>();
  const [version, setVersion] = useState(0);
  const [failure, setFailure] = useState("");
  const [said, setSaid] = useState<string[]>([]);
  const [busy, setBusy] = useState("");
  const [words, setWords] = useState("");
  const [hits, setHits] = useState<Hit[]>();
  const [info, setInfo] = useState<LibraryInfo>();
  const [allowBuildCode, setAllowBuildCode] = useState(false);

  useEffect(() => {
    let current = true;
    libJson(server, ["node", "lib", "ls", folder, "--json"])
      .then((json) => current && setList(readLibraryList(json)))
      .catch((error: unknown) => current && setFailure(messageOf(error)));
    return () => {
      current = false;
    };
  }, [server, folder, version]);

  const act = useCallback(async (doing: string, work: () => Promise<void>) => {
    setBusy(doing);
    setFailure("");
    try {
      await work();
    } catch (error) {
      setFailure(messageOf(error));
    } finally {
      setBusy("");
    }
  }, []);

  const search = () =>
    void act("Searching…", async () => {
      const found = (await libJson(server, ["node", "lib", "search", ...words.trim().split(/\s+/), "--json"])) as { found?: unknown };
      setHits(Array.isArray(found.found) ? (found.found as Hit[]) : []);
      setInfo(undefined);
    });
  const lookUp = (library: string) =>
    void act(`Looking up ${library}…`, async () => {
      setInfo(readLibraryInfo(await libJson(server, ["node", "lib", "info", library, "--json"])));
      setAllowBuildCode(false);
      setSaid([]);
    });
  const add = (shown: LibraryInfo) =>
    void act(`Adding ${shown.name} and building the node with it…`, async () => {
      const wanted = shown.version ? `${shown.name}@${shown.version}` : shown.name;
      const argv = ["node", "lib", "add", folder, wanted, ...(allowBuildCode ? ["--allow-build-code"] : []), "--json"];
      const answer = (await libJson(server, argv)) as { ok?: unknown; added?: { name?: unknown; version?: unknown } };
      if (answer.ok === true) {
        setSaid([`Added ${String(answer.added?.name ?? shown.name)} ${String(answer.added?.version ?? "")}.`.replace(" .", ".")]);
        setInfo(undefined);
      } else {
        setSaid([`${shown.name} was not added:`, ...refusalLines(answer)]);
      }
      setVersion((n) => n + 1);
      onChanged();
    });
  const remove = (name: string) =>
    void act(`Taking ${name} out and building the node without it…`, async () => {
      const answer = (await libJson(server, ["node", "lib", "rm", folder, name, "--json"])) as { build?: { built?: unknown } };
      setSaid([answer.build?.built === false ? `Took ${name} out; the node no longer builds: its code may still use it.` : `Took ${name} out.`]);
      setVersion((n) => n + 1);
      onChanged();
    });

  const named = list?.libraries.filter((library) => library.direct) ?? [];
  const brought = list?.libraries.filter((library) => !library.direct) ?? [];
  return (
    <section className="node-libraries" aria-label="Libraries">
      <h3>Libraries</h3>
      {list === undefined ? (
        <p>Reading the node's libraries…</p>
      ) : (
        <>
          {list.problem ? <p role="alert">{list.problem}</p> : null}
          {list.libraries.length === 0 && list.notAdded.length === 0 ? <p>This node uses no libraries.</p> : null}
          {named.length + brought.length > 0 ? (
            <Table>
              <tbody>
                {[...named, ...brought].map((library) => (
                  <tr key={`${library.name} ${library.version}`}>
                    <td>{libraryRow(library)}</td>
                    <td>
                      {library.direct ? (
                        <Button disabled={busy !== ""} onClick={() => remove(library.name)}>
                          Remove
                        </Button>
                      ) : null}
                    </td>
                  </tr>
                ))}
              </tbody>
            </Table>
          ) : null}
          {list.notAdded.map((name) => (
            <p key={name} className="tone-warning">
              Cargo.toml names {name}, which was not added, so the node will not build.{" "}
              <Button disabled={busy !== ""} onClick={() => remove(name)}>
                Take it out
              </Button>
            </p>
          ))}
        </>
      )}
      <form
        className="node-libraries-find"
        onSubmit={(event) => {
          event.preventDefault();
          if (words.trim()) search();
        }}
      >
        <TextField inline label="Find a library" className="node-libraries-words" placeholder="serde, or json parsing" value={words} onChange={setWords} />
        <Button type="submit" disabled={busy !== "" || words.trim() === ""}>
          Search
        </Button>
        <Button disabled={busy !== "" || !/^\S+$/.test(words.trim())} onClick={() => lookUp(words.trim())}>
          Look it up
        </Button>
      </form>
      {busy ? <ProgressView doing={busy.replace(/…$/, "")} label="Library progress" /> : null}
      {failure ? <p role="alert">{failure}</p> : null}
      {hits !== undefined ? (
        hits.length === 0 ? (
          <p>Nothing found for {words.trim()}.</p>
        ) : (
          <ul className="node-libraries-hits" aria-label="Libraries found">
            {hits.map((hit) => (
              <li key={`${hit.name} ${hit.version}`}>
                <Button disabled={busy !== ""} onClick={() => lookUp(`${hit.name}@${hit.version}`)}>
                  {hit.name} {hit.version}
                </Button>{" "}
                {hit.about}
              </li>
            ))}
          </ul>
        )
      ) : null}
      {info ? (
        <div className="node-libraries-info" aria-label={`About ${info.name}`}>
          <p>
            <strong>
              {info.name} {info.version ?? ""}
            </strong>{" "}
            {info.licence ?? "licence not stated"}
          </p>
          {info.brings.length > 0 ? <p>Brings with it: {info.brings.join(", ")}.</p> : null}
          {info.buildCodeSaid ? <p className="tone-warning">{info.buildCodeSaid}</p> : null}
          {info.refused.map((line) => (
            <p key={line} role="alert">
              {line}
            </p>
          ))}
          {info.warning ? <p className="hint">{info.warning}</p> : null}
          {info.buildCode.length > 0 ? (
            <Checkbox
              checked={allowBuildCode}
              onChange={setAllowBuildCode}
              label={`Let ${info.buildCode.join(", ")} run code of ${info.buildCode.length === 1 ? "its" : "their"} own while the node is built`}
            />
          ) : null}
          <Button
            disabled={busy !== "" || info.refused.length > 0 || info.version === null || (info.buildCode.length > 0 && !allowBuildCode)}
            onClick={() => add(info)}
          >
            Add to the node
          </Button>
        </div>
      ) : null}
      {said.length > 0 ? (
        <div role="status" className="node-libraries-said">
          {said.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      ) : null}
    </section>
  );
}
