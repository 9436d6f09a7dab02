// The HMI page's elements of one screen: add one of a kind, bound to a candidate, and change the
// chosen one's binding, place, id and settings.
import { useEffect, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { Button, Checkbox, IconButton, RowButton, SelectField, TextField } from "../ui/index.ts";
import type { Problem } from "./screen_list.ts";
import {
  ACTION_KINDS,
  type Candidate,
  type ElementKind,
  freeElementId,
  type KindSetting,
  placeText,
  settingShown,
  settingValueText,
} from "./screen_edits.ts";
import type { ScreenDescription, ScreenElement } from "./screen_model.ts";

interface ElementEditorProps {
  server: ServerLayer;
  path: string;
  view: string;
  screen: ScreenDescription;
  kinds: ElementKind[];
  problems: Problem[];
  selected?: ScreenElement;
  onSelect: (id: string) => void;
  edit: (argv: string[]) => Promise<boolean>;
}

function useCandidates(server: ServerLayer, path: string, kind: string | undefined) {
  const [candidates, setCandidates] = useState<Candidate[]>([]);
  useEffect(() => {
    setCandidates([]);
    if (!kind) return;
    let current = true;
    server
      .runVerbJson(["hmi", "candidates", path, kind])
      .then((answer) => {
        const listed = (answer as { candidates?: unknown }).candidates;
        if (current) setCandidates(Array.isArray(listed) ? (listed as Candidate[]) : []);
      })
      .catch(() => current && setCandidates([]));
    return () => {
      current = false;
    };
  }, [server, path, kind]);
  return candidates;
}

export function ElementEditor(props: ElementEditorProps) {
  const { screen, kinds, problems, selected, onSelect } = props;
  const screenProblems = problems.filter((problem) => problem.element === null);
  return (
    <div className="hmi-elements">
      <h3>Elements</h3>
      {screenProblems.map((problem, index) => (
        <p key={index} className={`hmi-problem hmi-${problem.severity}`}>
          {problem.message}
        </p>
      ))}
      <ul className="hmi-element-list">
        {screen.elements.map((element) => (
          <li key={element.id}>
            <RowButton aria-pressed={element.id === selected?.id} onClick={() => onSelect(element.id)}>
              {element.id} <span className="hmi-quiet">{element.kind}</span>
            </RowButton>
          </li>
        ))}
      </ul>
      <AddElement {...props} />
      {selected ? (
        <ChosenElement
          key={selected.id}
          {...props}
          element={selected}
          kind={kinds.find((kind) => kind.kind === selected.kind)}
          problems={problems.filter((problem) => problem.element === selected.id)}
        />
      ) : null}
    </div>
  );
}

function AddElement({ server, path, view, screen, kinds, onSelect, edit }: ElementEditorProps) {
  const [kind, setKind] = useState("");
  const [bind, setBind] = useState("");
  const chosen = kinds.find((candidate) => candidate.kind === kind);
  const binds = chosen !== undefined && chosen.binds !== "nothing";
  const candidates = useCandidates(server, path, binds ? kind : undefined);
  const add = async () => {
    const id = freeElementId(kind, screen.elements.map((element) => element.id));
    const argv = ["hmi", "add", path, view, id, kind];
    if (binds && bind) argv.push("--bind", bind);
    if (await edit(argv)) onSelect(id);
  };
  return (
    <form
      className="hmi-add"
      aria-label="Add an element"
      onSubmit={(event) => {
        event.preventDefault();
        void add();
      }}
    >
      <SelectField
        label="Kind"
        value={kind}
        options={[{ value: "", label: "Add an element…" }, ...kinds.map((candidate) => ({ value: candidate.kind, label: candidate.label, title: candidate.about }))]}
        onChange={setKind}
      />
      {binds ? <CandidateChoice candidates={candidates} value={bind} onChange={setBind} label="Shows" /> : null}
      <Button type="submit" disabled={!kind}>
        Add
      </Button>
    </form>
  );
}

function CandidateChoice({
  candidates,
  value,
  onChange,
  label,
}: {
  candidates: Candidate[];
  value: string;
  onChange: (ref: string) => void;
  label: string;
}) {
  return (
    <SelectField
      label={label}
      value={value}
      options={[
        { value: "", label: "—" },
        ...candidates.map((candidate) => ({
          value: candidate.ref,
          label: `${candidate.ref}${candidate.ok ? "" : ` (${candidate.why ?? "not usable"})`}`,
          disabled: !candidate.ok,
          title: candidate.why ?? candidate.type,
        })),
      ]}
      onChange={onChange}
    />
  );
}

interface ChosenProps extends ElementEditorProps {
  element: ScreenElement;
  kind?: ElementKind;
}

function ChosenElement({ server, path, view, element, kind, problems, edit, onSelect }: ChosenProps) {
  const candidates = useCandidates(server, path, kind && kind.binds !== "nothing" ? kind.kind : undefined);
  const [id, setId] = useState(element.id);
  const [place, setPlace] = useState(placeText(element.at));
  const hmi = (...words: string[]) => ["hmi", words[0]!, path, view, element.id, ...words.slice(1)];
  return (
    <div className="hmi-chosen" aria-label={`Element ${element.id}`}>
      <h4>
        {element.id} <span className="hmi-quiet">{kind?.label ?? element.kind}</span>
      </h4>
      {problems.map((problem, index) => (
        <p key={index} className={`hmi-problem hmi-${problem.severity}`}>
          {problem.message}
        </p>
      ))}
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void edit(hmi("set", "id", id.trim())).then((done) => done && onSelect(id.trim()));
        }}
      >
        <TextField label="Id" value={id} onChange={setId} />
      </form>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void edit(hmi("move", place.trim()));
        }}
      >
        <TextField label="Place (col,row,w,h)" placeholder="0,0,6,4" value={place} onChange={setPlace} />
      </form>
      {kind && kind.binds !== "nothing" ? (
        <CandidateChoice
          candidates={element.bind && !candidates.some((c) => c.ref === element.bind) ? [{ ref: element.bind, type: "", ok: true, why: null }, ...candidates] : candidates}
          value={element.bind ?? ""}
          onChange={(ref) => void edit(ref ? hmi("set", "bind", ref) : hmi("unset", "bind"))}
          label="Shows"
        />
      ) : null}
      {(kind?.settings ?? []).map((setting) => (
        <SettingField key={setting.key} setting={setting} value={element.settings[setting.key]} edit={edit} hmi={hmi} />
      ))}
      <Button tone="danger" onClick={() => void edit(["hmi", "rm", path, view, element.id]).then(() => onSelect(""))}>
        Remove {element.id}
      </Button>
    </div>
  );
}

interface SettingFieldProps {
  setting: KindSetting;
  value: unknown;
  edit: (argv: string[]) => Promise<boolean>;
  hmi: (...words: string[]) => string[];
}

// The parts of a setting that is a table, each set under its dotted key.
function partsOf(setting: KindSetting): string[] {
  if (setting.kind === "states") return ["pass", "warn", "fail", "none"];
  if (setting.kind === "diagnosis") return ["fail", "none"];
  if (setting.kind === "action") return ["kind", "target"];
  return [];
}

function SettingField({ setting, value, edit, hmi }: SettingFieldProps) {
  const parts = partsOf(setting);
  const table = value !== null && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const put = (key: string, kind: string, typed: string) => void edit(hmi("set", key, settingValueText(kind, typed)));
  const back = (
    <IconButton label={`${setting.key}: back to the kind's default`} title="Back to the kind's default" icon="↺" onClick={() => void edit(hmi("unset", setting.key))} />
  );
  if (parts.length) {
    return (
      <fieldset className="hmi-setting" title={setting.about}>
        <legend>{setting.key}</legend>
        {parts.map((part) =>
          setting.kind === "action" && part === "kind" ? (
            <SelectField
              key={part}
              label={`${setting.key}.${part}`}
              value={settingShown(table[part])}
              options={ACTION_KINDS.map((choice) => ({ value: choice, label: choice }))}
              onChange={(chosen) => put(`${setting.key}.${part}`, setting.kind, chosen)}
            />
          ) : (
            <TypedField
              key={part}
              label={`${setting.key}.${part}`}
              shown={settingShown(table[part])}
              onSend={(typed) => put(`${setting.key}.${part}`, setting.kind, typed)}
            />
          ),
        )}
        {back}
      </fieldset>
    );
  }
  let field;
  if (setting.kind === "bool") {
    field = (
      <Checkbox label={setting.key} checked={value === true} onChange={(checked) => put(setting.key, "bool", String(checked))} />
    );
  } else if (setting.kind === "choice") {
    field = (
      <SelectField
        label={setting.key}
        value={settingShown(value)}
        options={[
          ...(value === null || value === undefined ? [{ value: "", label: "—" }] : []),
          ...(setting.options ?? []).map((choice) => ({ value: choice, label: choice })),
        ]}
        onChange={(chosen) => put(setting.key, "choice", chosen)}
      />
    );
  } else {
    field = <TypedField label={setting.key} shown={settingShown(value)} onSend={(typed) => put(setting.key, setting.kind, typed)} />;
  }
  return (
    <div className="hmi-setting" title={setting.about}>
      {field} {back}
    </div>
  );
}

// A text field sent on Enter or when it loses the focus, when its text changed.
function TypedField({ label, shown, onSend }: { label: string; shown: string; onSend: (typed: string) => void }) {
  const [typed, setTyped] = useState(shown);
  useEffect(() => setTyped(shown), [shown]);
  const send = () => {
    if (typed !== shown) onSend(typed);
  };
  return (
    <TextField
      label={label}
      value={typed}
      onChange={setTyped}
      onKeyDown={(event) => {
        if (event.key === "Enter") send();
      }}
      onBlur={send}
    />
  );
}
