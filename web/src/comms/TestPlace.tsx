// The Test place: the handshake watched once a second, a trigger fired from this computer or
// played from the connected machine, and the PLC's live values, each of which can be written.
import { useEffect, useRef, useState } from "react";
import type { StreamEvent } from "../server/events.ts";
import { editPath, type PageProps } from "../shell/page_props.ts";
import { type CommsServer, commsJson, type LinkRecord, type LinksAnswer, messageOf, runComms } from "./comms_server.ts";
import { answerMessage, machineName } from "./comms_words.ts";
import { FirewallForm } from "./FirewallForm.tsx";
import { type FireEntry, fireArgv, fireEntries, type FireOutcome, fireOutcome, raisesTrigger, WrittenValues } from "./fire_form.ts";
import { eventsOfLines, failedSaid, type Step, stepsFromEvents, stepsFromStatus, testSummary, type TestRun } from "./handshake_steps.ts";
import { chosenLink, type StatusRead, useInspection } from "./interface_data.ts";
import { type PhaseSeen } from "./status_poll.ts";
import { startStatusPolling } from "./status_polling.ts";
import { fieldsOf, plcRows, type PlcRow, readingText } from "./interface_fields.ts";
import { LinkChooser } from "./LinkChooser.tsx";
import { listens, protocolLabel, settingTexts } from "./protocols.ts";
import { Stepper } from "./Stepper.tsx";
import { Button, Dialog, Table, TextField } from "../ui/index.ts";

// Values written here, per link and address, kept for the page's life.
const written = new WrittenValues();

const TICK_MS = 500;

interface Props {
  at: CommsServer;
  page: PageProps;
}

export function TestPlace({ at, page }: Props) {
  const pipeline = editPath(page);
  const inspection = useInspection(at, pipeline);
  const [status, setStatus] = useState<StatusRead>({ state: "reading" });
  const [chosen, setChosen] = useState("");
  const [now, setNow] = useState(() => Date.now());
  const phases = useRef<Record<string, PhaseSeen>>({});
  const [raised, setRaised] = useState<Map<string, number>>(new Map());
  const [run, setRun] = useState<{ events: StreamEvent[]; running: boolean; at: Date } | null>(null);
  const [firewallPort, setFirewallPort] = useState<number | null>(null);
  const [fire, setFire] = useState<{ entries: FireEntry[]; firing: boolean; outcome?: FireOutcome } | null>(null);
  const [writing, setWriting] = useState<{ row: PlcRow; text: string; said?: string; busy?: boolean } | null>(null);
  const [saved, setSaved] = useState<LinkRecord[]>([]);
  useEffect(() => {
    commsJson<LinksAnswer>(at, ["comms", "links"])
      .then((answer) => setSaved(answer.links ?? []))
      .catch(() => setSaved([]));
  }, [at.server, at.machine]); // eslint-disable-line react-hooks/exhaustive-deps

  // The status, read once a second while this place is shown, each read passing the last phase
  // of every link.
  useEffect(() => {
    if (pipeline === "") return;
    const polling = startStatusPolling(at.server, pipeline, (change) => {
      phases.current = change.phases;
      setStatus(change.read);
    });
    return () => polling.stop();
  }, [at.server, pipeline]);
  useEffect(() => {
    const ticker = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(ticker);
  }, []);

  if (page.pipeline === "") {
    return <p>Open an inspection first: this section is about its Trigger and Send results nodes.</p>;
  }

  const links = status.state === "read" ? status.links : [];
  const link = chosenLink(links, chosen);
  const machine = machineName(at.machine);
  const here = at.machine === "";
  const telegram = link?.family === "telegram";
  const triggerNode = inspection.graph?.node?.find((node) => node.id === link?.request?.node);
  const answerNode = inspection.graph?.node?.find((node) => node.id === link?.response?.node);
  const requestRows = link ? plcRows("request", fieldsOf(triggerNode), link.request) : [];
  const answerRows = link ? plcRows("response", fieldsOf(answerNode), link.response) : [];
  const seen = link ? phases.current[link.link] : undefined;
  const since = seen ? now - seen.since : 0;

  let steps: Step[];
  let testRun: TestRun | undefined;
  if (!here) {
    testRun = run ? stepsFromEvents(run.events, at.machine, run.running) : stepsFromEvents([], at.machine, false);
    steps = testRun.steps;
  } else {
    const record = saved.find((l) => l.name === link?.link);
    const listening = record !== undefined && listens(record.protocol, settingTexts(record.settings));
    steps = link ? stepsFromStatus(link, listening, since) : stepsFromEvents([], "", false).steps;
  }

  const raisedAt = link ? raised.get(link.link) : undefined;
  const unanswered =
    here &&
    raisedAt !== undefined &&
    (link?.phase === "asked" || link?.phase === "stale") &&
    now - Math.max(raisedAt, seen?.since ?? 0) >= 2000;

  const openFire = () => {
    if (!link) return;
    setFire({ entries: fireEntries(fieldsOf(triggerNode), requestRows, link.link, written), firing: false });
  };
  const doFire = async () => {
    if (!fire) return;
    setFire({ ...fire, firing: true, outcome: undefined });
    let outcome: FireOutcome;
    try {
      const answer = await at.server.runVerb(fireArgv(pipeline, fire.entries));
      outcome = answer.stdout.trim() === "" ? { failed: answerMessage(answer) } : fireOutcome(answer.stdout, requestRows);
    } catch (error) {
      outcome = { failed: messageOf(error) };
    }
    setFire((f) => (f ? { ...f, firing: false, outcome } : f));
  };

  const playTest = async () => {
    if (!link) return;
    const startedAt = new Date();
    const events: StreamEvent[] = [];
    setFirewallPort(null);
    setRun({ events: [], running: true, at: startedAt });
    const argv = ["comms", "test", at.machine, "--link", link.link, "--json"];
    try {
      await at.server.streamVerb(argv, (event) => {
        if ((event as { event?: unknown }).event !== "step") return;
        events.push(event);
        setRun({ events: [...events], running: true, at: startedAt });
      });
    } catch {
      // Streaming was not possible: the command is run plainly below.
    }
    if (events.length === 0) {
      try {
        const answer = await at.server.runVerb(argv);
        events.push(...eventsOfLines(answer.stdout).filter((event) => (event as { event?: unknown }).event === "step"));
        if (events.length === 0) {
          const said = answer.stderr.trim() !== "" ? answerMessage(answer) : `${at.machine} did not answer.`;
          events.push({ event: "step", step: "reached", ok: false, said });
        }
      } catch (error) {
        events.push({ event: "step", step: "reached", ok: false, said: messageOf(error) || `${at.machine} did not answer.` });
      }
    }
    setRun({ events: [...events], running: false, at: startedAt });
  };

  const portStepFailed = run && !run.running && stepsFromEvents(run.events, at.machine, false).steps[1]!.state === "failed";
  const portOfRun = run?.events.map((event) => (event as { port?: unknown }).port).find((port) => typeof port === "number") as number | undefined;

  const doWrite = async () => {
    if (!writing || !link) return;
    const { row, text } = writing;
    setWriting({ ...writing, busy: true, said: undefined });
    try {
      const answer = await runComms(at, ["comms", "write", link.link, row.address, text.trim()]);
      if (answer.exit === 0) {
        written.remember(link.link, row.address, text.trim());
        if (here && raisesTrigger(row, text)) setRaised((held) => new Map(held).set(link.link, Date.now()));
        setWriting({ row, text, said: `Wrote ${text.trim()} to ${row.name}.` });
      } else {
        setWriting({ row, text, said: answerMessage(answer) });
      }
    } catch (error) {
      setWriting({ row, text, said: messageOf(error) });
    }
  };

  const fireDisabled = link?.error !== undefined && link.error !== "" && !telegram;
  return (
    <section className="comms-test" aria-label="Test">
      <LinkChooser links={links} chosen={link?.link ?? ""} onChoose={setChosen} />
      {status.state === "failed" && <p className="comms-bad">{status.message}</p>}
      {link && (
        <p className="comms-headline">
          <strong>{link.link}</strong> {protocolLabel(link.protocol ?? "")}
          {link.sentence ? ` · ${link.sentence}` : ""}
        </p>
      )}
      {link?.error && <p className="comms-bad">{link.error}</p>}
      <Stepper steps={steps} />
      {testRun && run && !run.running && <p className="comms-summary">{testSummary(at.machine, run.at, testRun)}</p>}
      {run && !run.running && failedSaid(run.events) && <p className="comms-bad">{failedSaid(run.events)}</p>}
      {unanswered && (
        <p className="comms-bad">
          Nothing on this computer is answering Trigger: an inspection answers only while it runs online. Fire a trigger runs this
          inspection once and answers it.
        </p>
      )}
      <div className="comms-buttons">
        {here ? (
          <Button
            disabled={!link || fireDisabled}
            title={fireDisabled ? "The PLC does not answer, so there is nothing to fire at yet." : "Play the PLC once from this computer, and run this inspection to answer."}
            onClick={openFire}
          >
            Fire a trigger
          </Button>
        ) : (
          <Button
            disabled={!link || run?.running === true}
            title={`Play the PLC once from ${machine}, against the inspection live there.`}
            onClick={() => void playTest()}
          >
            {run?.running ? "Testing…" : "Trigger"}
          </Button>
        )}
        {portStepFailed && portOfRun !== undefined && (
          <Button onClick={() => setFirewallPort(portOfRun)}>
            Open port {portOfRun} on {machine}
          </Button>
        )}
      </div>
      {firewallPort !== null && link && (
        <Dialog title={`Open TCP ${firewallPort}`} onClose={() => setFirewallPort(null)}>
          <FirewallForm
            server={at.server}
            machine={at.machine}
            port={firewallPort}
            link={link.link}
            action="allow"
            onSkip={() => setFirewallPort(null)}
            onDone={() => setFirewallPort(null)}
          />
        </Dialog>
      )}
      {fire && (
        <form
          className="comms-fire"
          aria-label="Fire a trigger"
          onSubmit={(event) => {
            event.preventDefault();
            void doFire();
          }}
        >
          <p>
            Fire writes these values, raises Trigger and runs this inspection once to answer it. Nothing else should be driving the line
            meanwhile.
          </p>
          {fire.entries.map((entry, index) => (
            <TextField
              key={entry.name}
              label={entry.name}
              hint={entry.source}
              value={entry.value}
              onChange={(value) => setFire({ ...fire, entries: fire.entries.map((e, at) => (at === index ? { ...e, value } : e)) })}
            />
          ))}
          <div className="comms-buttons">
            <Button type="submit" disabled={fire.firing}>
              {fire.firing ? "Firing…" : "Fire"}
            </Button>
            <Button onClick={() => setFire(null)}>
              Close
            </Button>
          </div>
          {fire.outcome && "failed" in fire.outcome && <p className="comms-bad">{fire.outcome.failed}</p>}
          {fire.outcome && "asked" in fire.outcome && (
            <>
              <p className="comms-good">{fire.outcome.asked}</p>
              <Table aria-label="The PLC read">
                <caption>The PLC read</caption>
                <tbody>
                  {fire.outcome.read.map((point) => (
                    <tr key={point.address}>
                      <th>{point.address}</th>
                      <td>{point.value}</td>
                    </tr>
                  ))}
                </tbody>
              </Table>
            </>
          )}
        </form>
      )}
      {link && !telegram && (
        <Table className="comms-live" aria-label="Live values">
          <thead>
            <tr>
              <th>Name</th>
              <th>{link.family === "registers" ? "Register" : "Variable"}</th>
              <th>Value</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {[...requestRows, ...answerRows].map((row) => {
              const reading = (link.values ?? []).find((r) => r.address === row.address);
              return (
                <tr key={row.address} className={row.handshake ? "comms-handshake-row" : undefined}>
                  <td>{row.name}</td>
                  <td>
                    <code>{row.address}</code>
                  </td>
                  <td>{readingText(reading)}</td>
                  <td>
                    <Button
                      aria-label={`Write ${row.name}`}
                      onClick={() => setWriting({ row, text: reading && !reading.error ? String(reading.value ?? "") : "" })}
                    >
                      Write…
                    </Button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </Table>
      )}
      {writing && (
        <form
          className="comms-write"
          aria-label="Write on the PLC"
          onSubmit={(event) => {
            event.preventDefault();
            void doWrite();
          }}
        >
          <TextField
            label={`Write ${writing.row.name} on the PLC, as a ${writing.row.type || "value"}:`}
            value={writing.text}
            onChange={(text) => setWriting({ ...writing, text, said: undefined })}
          />
          <Button type="submit" disabled={writing.busy}>
            Write
          </Button>
          <Button onClick={() => setWriting(null)}>
            Close
          </Button>
          {writing.said && <p>{writing.said}</p>}
        </form>
      )}
    </section>
  );
}
