// The Console place: any command this editor can run, typed, with its history and log.
import { type KeyboardEvent, useState } from "react";
import { consoleArgv, HELP, type LogEntry, readTyped, rememberTyped, walkHistory } from "./console.ts";
import { machineLabel } from "./machines.ts";
import type { UserRunner } from "./runs.ts";
import { Table, TextField } from "../ui/index.ts";

export interface ConsolePlaceProps {
  chosen: string;
  log: readonly LogEntry[];
  run: UserRunner;
}

export function ConsolePlace({ chosen, log, run }: ConsolePlaceProps) {
  const [typed, setTyped] = useState("");
  const [walk, setWalk] = useState(-1);

  const enter = () => {
    const argv = consoleArgv(typed, chosen);
    if (!argv) return;
    rememberTyped(typed);
    setTyped("");
    setWalk(-1);
    void run(argv);
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") return enter();
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    const next = walkHistory(readTyped(), walk, event.key);
    setWalk(next.at);
    setTyped(next.text);
  };

  return (
    <div className="target-console">
      <section className="card">
        <h3>Type a command</h3>
        <Table className="target-help">
          <tbody>
            {HELP.map(([command, meaning]) => (
              <tr key={command}>
                <td>
                  <code>{command}</code>
                </td>
                <td>{meaning}</td>
              </tr>
            ))}
          </tbody>
        </Table>
        <TextField
          className="target-console-field"
          label="Command"
          placeholder={chosen ? `status   (about ${machineLabel(chosen)} when no machine is typed)` : "status <machine>"}
          value={typed}
          onChange={(value) => {
            setTyped(value);
            setWalk(-1);
          }}
          onKeyDown={onKey}
        />
      </section>
      <ol className="target-log">
        {log.map((entry, index) => (
          <li key={log.length - index} className={entry.exit === 0 ? "log-ok" : "log-failed"}>
            <code className="log-command">{entry.command}</code> <span className="log-exit">exit {entry.exit}</span>
            {entry.output ? <pre>{entry.output}</pre> : null}
          </li>
        ))}
      </ol>
    </div>
  );
}
