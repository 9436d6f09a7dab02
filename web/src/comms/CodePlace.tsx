// The PLC code place: the data types and the function block for the PLC project, per link, each
// document with Copy and Download.
import { useCallback, useEffect, useState } from "react";
import { offerDownload } from "../server/client.ts";
import { editPath, type PageProps } from "../shell/page_props.ts";
import { type CommsServer, commsJson, type LinksAnswer, messageOf } from "./comms_server.ts";
import { interfaceNodes, useInspection } from "./interface_data.ts";
import { protocolLabel } from "./protocols.ts";
import { Button, SelectField, Toast } from "../ui/index.ts";

export interface PlcDocument {
  title?: string;
  name: string;
  text: string;
}

export interface CodeLink {
  link: string;
  protocol?: string;
  error?: string;
  documents?: PlcDocument[];
}

// `comms export` and `comms code` of the pipeline, with `--protocol` when one is chosen.
export function codeArgvs(pipeline: string, protocol: string): string[][] {
  const chosen = protocol === "" ? [] : ["--protocol", protocol];
  return [
    ["comms", "export", pipeline, ...chosen],
    ["comms", "code", pipeline, ...chosen],
  ];
}

// Both answers gathered per link, in the order the links first came.
export function documentsPerLink(answers: ReadonlyArray<{ links?: CodeLink[] }>): CodeLink[] {
  const out: CodeLink[] = [];
  for (const answer of answers) {
    for (const link of answer.links ?? []) {
      let held = out.find((l) => l.link === link.link);
      if (!held) {
        held = { link: link.link, protocol: link.protocol, documents: [] };
        out.push(held);
      }
      if (link.error) held.error = held.error ? `${held.error} ${link.error}` : link.error;
      held.documents!.push(...(link.documents ?? []));
    }
  }
  return out;
}

type Read = { state: "reading" } | { state: "read"; links: CodeLink[]; failures: string[] };

export function CodePlace({ at, page }: { at: CommsServer; page: PageProps }) {
  const pipeline = editPath(page);
  const [protocol, setProtocol] = useState("");
  const [protocols, setProtocols] = useState<string[]>([]);
  const [read, setRead] = useState<Read>({ state: "reading" });
  const [copied, setCopied] = useState("");
  const clearCopied = useCallback(() => setCopied(""), []);
  const inspection = useInspection(at, pipeline);
  const noInterface = inspection.graph !== undefined && interfaceNodes(inspection.graph).length === 0;
  useEffect(() => {
    commsJson<LinksAnswer>(at, ["comms", "links"])
      .then((answer) => setProtocols((answer.protocols ?? []).filter((p) => p !== "memory")))
      .catch(() => setProtocols([]));
  }, [at.server, at.machine]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (pipeline === "") return;
    let current = true;
    setRead({ state: "reading" });
    void Promise.all(
      codeArgvs(pipeline, protocol).map((argv) =>
        commsJson<{ links?: CodeLink[] }>(at, argv).then(
          (answer) => ({ answer }),
          (error: unknown) => ({ failure: messageOf(error) }),
        ),
      ),
    ).then((answers) => {
      if (!current) return;
      const got = answers.flatMap((a) => ("answer" in a ? [a.answer] : []));
      const failures = [...new Set(answers.flatMap((a) => ("failure" in a ? [a.failure] : [])))];
      setRead({ state: "read", links: documentsPerLink(got), failures });
    });
    return () => void (current = false);
  }, [at.server, pipeline, protocol]); // eslint-disable-line react-hooks/exhaustive-deps

  if (page.pipeline === "") {
    return <p>Open an inspection first: this section is about its Trigger and Send results nodes.</p>;
  }
  const copy = async (doc: PlcDocument) => {
    try {
      await navigator.clipboard.writeText(doc.text);
      setCopied(doc.name);
    } catch (error) {
      setCopied(`!${messageOf(error)}`);
    }
  };
  return (
    <section className="comms-code" aria-label="PLC code">
      <SelectField
        inline
        className="comms-code-for"
        label="For"
        title="The link's own protocol, or another."
        value={protocol}
        options={[{ value: "", label: "the link's protocol" }, ...protocols.map((p) => ({ value: p, label: protocolLabel(p) }))]}
        onChange={setProtocol}
      />
      {read.state === "reading" && <p>Reading…</p>}
      {noInterface && <p>This inspection has no Trigger and no Send results node yet.</p>}
      {read.state === "read" && !noInterface && read.failures.map((failure) => <p key={failure} className="comms-bad">{failure}</p>)}
      {copied.startsWith("!") && <p className="comms-bad">{copied.slice(1)}</p>}
      {copied !== "" && !copied.startsWith("!") && <Toast onDone={clearCopied}>Copied {copied} to the clipboard.</Toast>}
      {read.state === "read" &&
        read.links.map((link) => (
          <article key={link.link} className="comms-code-link">
            <h3>
              {link.link} · {protocolLabel(link.protocol ?? "")}
            </h3>
            {link.error && <p className="comms-bad">{link.error}</p>}
            {(link.documents ?? []).map((doc) => (
              <div key={doc.name} className="comms-document">
                <h4>
                  {doc.title ?? doc.name} <small>{doc.name}</small>
                </h4>
                <div className="comms-buttons">
                  <Button onClick={() => void copy(doc)}>Copy</Button>
                  <Button
                    onClick={() => offerDownload({ fileName: doc.name, bytes: new Blob([doc.text], { type: "text/plain" }) })}
                  >
                    Download
                  </Button>
                </div>
                <pre>{doc.text}</pre>
              </div>
            ))}
          </article>
        ))}
    </section>
  );
}
