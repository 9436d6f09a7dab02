// Define: the node's manifest, checked as it is typed; its declarations while it reads.
import { useEffect, useRef, useState } from "react";
import { useDraftFile } from "./draft_file.ts";
import { pageKey } from "./file_keys.ts";
import { FileBar, SaveRefused } from "./FileBar.tsx";
import { buildLine } from "./build_answer.ts";
import { CodeEditor } from "./CodeEditor.tsx";
import { messageOf, type NodePlaceProps } from "./node_context.ts";
import { ProgressView } from "../shell/ProgressView.tsx";

export const CHECK_DELAY_MS = 350;

interface Declaration {
  name?: string;
  path?: string;
  type?: string;
  types?: string[];
  hint?: string;
  guide?: string;
  required?: boolean;
}

interface Manifest {
  input?: Declaration[];
  param?: Declaration[];
  port?: Declaration[];
}

type Checked = { ok: true; manifest: Manifest } | { ok: false; problem: string };

function Declarations({ title, items }: { title: string; items: Declaration[] | undefined }) {
  if (!items || items.length === 0) return null;
  return (
    <section className="declarations">
      <h3>{title}</h3>
      <dl>
        {items.map((item, index) => (
          <div key={index}>
            <dt>
              <code>{item.name ?? item.path}</code> {item.type ?? item.types?.join(" or ")}
              {item.required ? " (required)" : ""}
            </dt>
            <dd>{item.hint ?? item.guide ?? ""}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

export function DefinePlace(props: NodePlaceProps) {
  const { server, node } = props;
  const file = useDraftFile(server, node.folder, "node.toml", props.onDraftWritten);
  const [checked, setChecked] = useState<Checked>();
  const asked = useRef(0);

  useEffect(() => {
    if (file.text === undefined) return;
    const text = file.text;
    const ask = ++asked.current;
    const timer = setTimeout(() => {
      const argv = ["node", "source", node.folder, "node.toml", "--check", "--json"];
      void server
        .runVerb(argv, { stdin: text })
        .then((answer) => {
          const parsed = JSON.parse(answer.stdout) as { ok?: boolean; manifest?: Manifest; problem?: string };
          return parsed.ok === true
            ? ({ ok: true, manifest: parsed.manifest ?? {} } as const)
            : ({ ok: false, problem: String(parsed.problem ?? answer.stderr.trim()) } as const);
        })
        .catch((error: unknown) => ({ ok: false, problem: messageOf(error) }) as const)
        .then((result) => ask === asked.current && setChecked(result));
    }, CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [server, node.folder, file.text]);

  const save = () => void props.save();
  return (
    <div className="node-file">
      <FileBar file={file} building={props.building} onBuild={() => void props.runBuild(true)} />
      {file.failure ? <p role="alert">{file.failure}</p> : null}
      {file.text === undefined ? (
        <p>Reading node.toml…</p>
      ) : (
        <CodeEditor label="node.toml" text={file.text} onChange={file.change} onKey={(event) => pageKey(event, { save })} />
      )}
      {checked && !checked.ok ? (
        <div className="manifest-problem" role="alert">
          <pre>{checked.problem}</pre>
          <p>The panel comes back when the file reads; Save refuses it until then.</p>
        </div>
      ) : null}
      {checked?.ok ? (
        <div className="manifest-declarations">
          <Declarations title="What it reads" items={checked.manifest.input} />
          <Declarations title="What can be set" items={checked.manifest.param} />
          <Declarations title="What it answers" items={checked.manifest.port} />
        </div>
      ) : null}
      {props.building ? <ProgressView doing="Building the node" label="Build progress" /> : null}
      {props.saveRefusal ? (
        <SaveRefused reason={props.saveRefusal} />
      ) : props.build ? (
        <p className="build-line">{buildLine(props.build)}</p>
      ) : null}
    </div>
  );
}
