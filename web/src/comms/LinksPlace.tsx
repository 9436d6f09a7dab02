// The Links place: the machine's PLC links, each checked, edited or forgotten, and new ones added.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { checkOutcome, checkState, checkStateText, type CommsServer, commsJson, type LinkRecord, type LinksAnswer, messageOf, onChecks, recordCheck, runComms, runOrFail } from "./comms_server.ts";
import { machineName } from "./comms_words.ts";
import { FirewallForm } from "./FirewallForm.tsx";
import { LinkDialog } from "./LinkDialog.tsx";
import { linkLine, listeningPort, settingTexts } from "./protocols.ts";
import { Button, Dialog } from "../ui/index.ts";

type Read = { state: "reading" } | { state: "read"; answer: LinksAnswer } | { state: "failed"; message: string };

type Forget = { link: LinkRecord; port?: number; closing: boolean };

export function LinksPlace({ at }: { at: CommsServer }) {
  const [read, setRead] = useState<Read>({ state: "reading" });
  const [dialog, setDialog] = useState<{ editing?: LinkRecord } | null>(null);
  const [forget, setForget] = useState<Forget | null>(null);
  const [failure, setFailure] = useState("");
  // Redraws when a check state changes.
  useSyncExternalStore(onChecks, () => checksVersion());
  const machine = machineName(at.machine);

  const load = useCallback(() => {
    commsJson<LinksAnswer>(at, ["comms", "links"])
      .then((answer) => setRead({ state: "read", answer }))
      .catch((error: unknown) => setRead({ state: "failed", message: messageOf(error) }));
  }, [at.server, at.machine]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    setRead({ state: "reading" });
    load();
  }, [load]);

  const check = async (link: LinkRecord) => {
    recordCheck(at.machine, link.name, { kind: "checking" });
    try {
      recordCheck(at.machine, link.name, checkOutcome(await runComms(at, ["comms", "check", link.name, "--json"])));
    } catch (error) {
      recordCheck(at.machine, link.name, { kind: "silent", reason: messageOf(error) });
    }
  };

  const forgetLink = async (link: LinkRecord) => {
    setForget(null);
    setFailure("");
    try {
      await runOrFail(at, ["comms", "rm", link.name]);
    } catch (error) {
      setFailure(messageOf(error));
    }
    load();
  };

  const links = read.state === "read" ? (read.answer.links ?? []) : [];
  const protocols = read.state === "read" ? (read.answer.protocols ?? []) : [];
  return (
    <section className="comms-links" aria-label="Links">
      <h2>Links on {machine}</h2>
      <Button
        tone="primary"
        disabled={read.state !== "read"}
        title={read.state === "failed" ? `${machine} did not answer, so a link cannot be written there.` : undefined}
        onClick={() => setDialog({})}
      >
        + Add a link
      </Button>
      {read.state === "reading" && <p>Reading…</p>}
      {read.state === "failed" && <p className="comms-bad">{read.message}</p>}
      {read.state === "read" && links.length === 0 && <p>No links on {machine} yet.</p>}
      {failure !== "" && <p className="comms-bad">{failure}</p>}
      <ul className="comms-link-rows">
        {links.map((link) => {
          const state = checkState(at.machine, link.name);
          return (
            <li key={link.name} className="comms-link-row">
              <strong>{link.name}</strong>
              <span className="comms-protocol-line">{linkLine(link.protocol, link.summary)}</span>
              <span
                className={`comms-check-state ${state.kind === "answers" ? "comms-good" : state.kind === "silent" ? "comms-bad" : ""}`}
              >
                {checkStateText(state)}
              </span>
              <span className="comms-buttons">
                <Button title="Connect, and say whether the PLC answers." disabled={state.kind === "checking"} onClick={() => void check(link)}>
                  Check
                </Button>
                <Button title="Change where this link points." onClick={() => setDialog({ editing: link })}>
                  Edit
                </Button>
                <Button
                  title="Take this link off this machine."
                  onClick={() => {
                    const port = at.machine === "" ? undefined : listeningPort(link.protocol, settingTexts(link.settings));
                    setForget({ link, port, closing: false });
                  }}
                >
                  Forget
                </Button>
              </span>
            </li>
          );
        })}
      </ul>
      {dialog && (
        <LinkDialog at={at} editing={dialog.editing} protocols={protocols} onClose={() => setDialog(null)} onSaved={load} />
      )}
      {forget && !forget.closing && (
        <Dialog
          title={`Forget ${forget.link.name}`}
          onClose={() => setForget(null)}
          actions={
            <>
              <Button onClick={() => setForget(null)}>Keep</Button>
              {forget.port !== undefined && <Button onClick={() => setForget({ ...forget, closing: true })}>Close port</Button>}
              <Button tone="danger" onClick={() => void forgetLink(forget.link)}>
                Forget
              </Button>
            </>
          }
        >
          <p>
            Forget {forget.link.name}? An inspection that names it will not find a PLC on {machine}.
            {forget.port !== undefined && ` Close port closes TCP ${forget.port} in ${machine}'s firewall first, if Velmor opened it.`}
          </p>
        </Dialog>
      )}
      {forget && forget.closing && forget.port !== undefined && (
        <Dialog title={`Close TCP ${forget.port}`} onClose={() => setForget(null)}>
          <FirewallForm
            server={at.server}
            machine={at.machine}
            port={forget.port}
            link={forget.link.name}
            action="remove"
            onSkip={() => void forgetLink(forget.link)}
            onDone={(outcome) => {
              void forgetLink(forget.link).then(() => !outcome.ok && setFailure(outcome.text));
            }}
          />
        </Dialog>
      )}
    </section>
  );
}

let version = 0;
onChecks(() => void (version += 1));
function checksVersion(): number {
  return version;
}
