// What the camera is set to, beside what the inspection's camera node says, with a way to change
// the camera now and to keep a value in the inspection.
import { useCallback, useEffect, useState, type KeyboardEvent } from "react";
import type { ServerLayer } from "../server/client.ts";
import { readStored, writeStored } from "../server/storage.ts";
import { cameraJson, cameraVerb, LABELS, messageOf, runChecked, runForJson } from "./camera_commands.ts";
import type { CameraQueue } from "./camera_queue.ts";
import { Button, Checkbox, SelectField, Table, TextField } from "../ui/index.ts";
import {
  canKeep,
  cameraNodeOf,
  countsNote,
  disagrees,
  emptyTableText,
  inspectionSays,
  isNumberFeature,
  keepArgv,
  LEVELS,
  levelOf,
  noStateText,
  rangeText,
  settingsView,
  settingTitle,
  tryArgv,
  valueText,
  valueWithUnit,
  writable,
  type CameraInfo,
  type CameraNode,
  type Level,
  type SettingRow,
} from "./camera_settings.ts";

const LEVEL_KEY = "velmor-camera-level";
const CHANGES_CAMERA = new Set<string>([LABELS.tune, LABELS.putBack]);

interface SettingsTableProps {
  server: ServerLayer;
  queue: CameraQueue;
  camera: string;
  // Where the inspection's edits go ("" when none is open).
  pipeline: string;
  onEdited: () => void;
  fail: (message: string) => void;
}

// A text field that sends its value on Enter or on leaving, and goes back on Escape.
function ValueField(props: { row: SettingRow; title: string; disabled: boolean; onSend: (value: string) => void }) {
  const { row, title, disabled, onSend } = props;
  const original = valueText(row.shown.value);
  const [typed, setTyped] = useState(original);
  useEffect(() => setTyped(original), [original]);
  const number = isNumberFeature(row.feature);
  const finish = () => {
    if (number && typed.trim() === "") return setTyped(original);
    if (typed !== original) onSend(number ? typed.trim() : typed);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") finish();
    else if (event.key === "Escape") setTyped(original);
  };
  return (
    <TextField
      bare
      label={row.feature.display || row.feature.feature}
      title={title}
      disabled={disabled}
      value={typed}
      inputMode={number ? "decimal" : undefined}
      onChange={setTyped}
      onKeyDown={onKeyDown}
      onBlur={finish}
    />
  );
}

export function SettingsTable({ server, queue, camera, pipeline, onEdited, fail }: SettingsTableProps) {
  const [info, setInfo] = useState<CameraInfo>();
  const [silent, setSilent] = useState(false);
  const [reading, setReading] = useState(false);
  const [level, setLevel] = useState<Level>(() => levelOf(readStored("local", LEVEL_KEY)));
  const [search, setSearch] = useState("");
  const [chosenEntries, setChosenEntries] = useState<Record<string, string>>({});
  const [node, setNode] = useState<CameraNode>();
  const [graphRead, setGraphRead] = useState(false);
  const [sending, setSending] = useState(false);

  const read = useCallback(() => {
    if (camera === "") return;
    setReading(true);
    cameraJson<CameraInfo>(server, queue, LABELS.info, ["camera", "info", camera])
      .then((answer) => {
        setInfo(answer);
        setSilent(false);
      })
      .catch((error: unknown) => {
        setSilent(true);
        fail(messageOf(error));
      })
      .finally(() => setReading(false));
  }, [server, queue, camera, fail]);

  const readGraph = useCallback(() => {
    if (pipeline === "") {
      setNode(undefined);
      setGraphRead(true);
      return;
    }
    server
      .freshRead(() => runForJson<unknown>(server, ["graph", pipeline]))
      .then((graph) => setNode(cameraNodeOf(graph)))
      .catch((error: unknown) => {
        setNode(undefined);
        fail(messageOf(error));
      })
      .finally(() => setGraphRead(true));
  }, [server, pipeline, fail]);

  useEffect(read, [read]);
  useEffect(readGraph, [readGraph]);

  // A tune, or putting the settings back after one, changes the camera: read it again after.
  useEffect(() => {
    let last = queue.current();
    return queue.subscribe(() => {
      const was = last;
      last = queue.current();
      if (last !== was && was !== null && CHANGES_CAMERA.has(was)) read();
    });
  }, [queue, read]);

  const chooseLevel = (next: Level) => {
    setLevel(next);
    writeStored("local", LEVEL_KEY, next);
  };

  const send = (row: SettingRow, value?: string) => {
    setSending(true);
    cameraVerb(server, queue, LABELS.change, tryArgv(camera, row, value))
      .catch((error: unknown) => fail(messageOf(error)))
      .finally(() => {
        setSending(false);
        read();
      });
  };

  const keep = (row: SettingRow) => {
    if (!node) return;
    runChecked(server, keepArgv(pipeline, node, row))
      .then(() => onEdited())
      .catch((error: unknown) => fail(messageOf(error)))
      .finally(readGraph);
  };

  if (camera === "") return null;
  const heading = `What ${camera} is set to${info?.model ? ` · ${info.model}` : ""}${info?.serial ? ` · ${info.serial}` : ""}`;
  const view = info ? settingsView(info, level, search, chosenEntries) : undefined;
  const note = view ? countsNote(view) : "";

  const cameraCell = (row: SettingRow) => {
    const { feature, shown } = row;
    if (row.choosesOnly) {
      const chosen = chosenEntries[feature.feature] ?? valueText(shown.value);
      return (
        <SelectField
          bare
          label={feature.display || feature.feature}
          title="Which one the settings under this are shown and changed for. It changes nothing on the camera."
          value={chosen}
          options={(shown.entries ?? []).map((entry) => ({ value: entry.name, label: entry.display || entry.name }))}
          onChange={(value) => setChosenEntries({ ...chosenEntries, [feature.feature]: value })}
        />
      );
    }
    if (feature.type === "command") {
      return (
        <Button small title={`Send ${row.writeName} to the camera now.`} disabled={sending} onClick={() => send(row)}>
          Send
        </Button>
      );
    }
    const stand = noStateText(feature, shown);
    if (stand !== undefined) return <span title={shown.why ?? undefined}>{stand}</span>;
    if (!writable(feature)) {
      const range = rangeText(shown, feature.unit);
      return <span title={range || undefined}>{valueWithUnit(shown, feature.unit)}</span>;
    }
    if (feature.type === "enumeration") {
      return (
        <SelectField
          bare
          label={feature.display || feature.feature}
          disabled={sending}
          value={valueText(shown.value)}
          options={(shown.entries ?? []).map((entry) => ({ value: entry.name, label: entry.display || entry.name, disabled: entry.available === false }))}
          onChange={(value) => send(row, value)}
        />
      );
    }
    if (feature.type === "boolean") {
      const on = shown.value === true || shown.value === "true" || shown.value === 1;
      return (
        <Checkbox
          role="switch"
          label={on ? "on" : "off"}
          aria-label={feature.display || feature.feature}
          disabled={sending}
          checked={on}
          onChange={(checked) => send(row, checked ? "true" : "false")}
        />
      );
    }
    const range = rangeText(shown, feature.unit);
    const title =
      feature.type === "string"
        ? "Type and press Enter to change the camera now."
        : `${range ? `Takes ${range}. ` : ""}Type a number and press Enter to change the camera now.`;
    return (
      <span className="setting-value">
        <ValueField row={row} title={title} disabled={sending} onSend={(value) => send(row, value)} />
        {feature.unit ? <span className="setting-unit"> {feature.unit}</span> : null}
      </span>
    );
  };

  return (
    <section className="camera-settings" aria-label="Settings">
      <h3>{heading}</h3>
      <div className="settings-tools">
        <SelectField
          inline
          label="Level"
          value={level}
          options={LEVELS.map((each) => ({ value: each.key, label: each.label }))}
          onChange={(value) => chooseLevel(levelOf(value))}
        />
        <TextField inline label="Find a setting" type="search" placeholder="exposure" value={search} onChange={setSearch} />
        <Button title="Ask the camera again what it is set to." disabled={reading} onClick={read}>
          {reading ? "Reading…" : "Re-read"}
        </Button>
      </div>
      {note ? <p className="settings-note">{note}</p> : null}
      {graphRead && !node ? <p className="settings-note">This inspection has no camera node, so there is nothing to compare against.</p> : null}
      {silent && !info ? (
        <p className="settings-silent">{camera} did not answer. The reason is on the failure line at the top of the page.</p>
      ) : null}
      {view ? (
        view.groups.length === 0 ? (
          <p className="settings-empty">{emptyTableText(search)}</p>
        ) : (
          <Table className="settings-table">
            <thead>
              <tr>
                <th>setting</th>
                <th>what the inspection says</th>
                <th>what the camera is doing</th>
                <th />
              </tr>
            </thead>
            {view.groups.map(({ category, rows }) => (
              <tbody key={category.name}>
                <tr className="settings-category">
                  <th colSpan={4} title={category.description ?? undefined}>
                    {category.display || category.name}
                  </th>
                </tr>
                {rows.map((row) => {
                  const says = inspectionSays(row, node);
                  const differs = disagrees(says, row.shown.value, row.shown.state);
                  const marks = [
                    differs ? "disagrees" : "",
                    row.nested ? "nested" : "",
                    writable(row.feature) ? "" : "read-only",
                  ].filter(Boolean);
                  return (
                    <tr key={row.feature.feature} className={marks.join(" ") || undefined} data-feature={row.feature.feature}>
                      <td title={settingTitle(row.feature)}>{row.feature.display || row.feature.feature}</td>
                      <td>{says}</td>
                      <td>{cameraCell(row)}</td>
                      <td>
                        {node && canKeep(row, node) ? (
                          <Button small title={`Save ${row.writeName} into the inspection, on ${node.id}.`} onClick={() => keep(row)}>
                            keep it
                          </Button>
                        ) : null}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            ))}
          </Table>
        )
      ) : null}
      <p className="settings-note">
        Changes go to the camera from the next picture; keep it saves the value into the inspection. A value changed only in the
        camera is lost at the next power cut, and does not go to the line with the inspection.
      </p>
    </section>
  );
}
