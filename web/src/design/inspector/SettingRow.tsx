// One row of the Settings tab: its path (with its help), and the editor the setting's kind gets.
import { useState } from "react";
import { CamerasOn } from "./CamerasOn.tsx";
import { Chips } from "./Chips.tsx";
import { FileTools } from "./FileBrowser.tsx";
import { catalogueFieldNames } from "./fields.ts";
import { ExpressionEditor } from "./ExpressionEditor.tsx";
import { codePieces, guideParagraphs, paramAnchor, rowTitle } from "./help.ts";
import { useInspector } from "./inspector_context.ts";
import { PictureList } from "./PictureList.tsx";
import { type Param, paramValue } from "./records.ts";
import { tableColumns } from "./chain_columns.ts";
import { isReference } from "./candidates.ts";
import { RecordTable } from "./RecordTable.tsx";
import { ReferenceEditor } from "./ReferenceEditor.tsx";
import { RegionEditor } from "./RegionEditor.tsx";
import { RegistryList } from "./RegistryList.tsx";
import type { Row } from "./rows.ts";
import { TextRowEditor } from "./TextRowEditor.tsx";
import type { WriteResult } from "./write_queue.ts";
import { checkBoxChecked, checkBoxValue, displayText, namesValue } from "./value_text.ts";
import { Button, Checkbox, IconButton, SelectField } from "../../ui/index.ts";

function isTable(param: Param): boolean {
  return (param.type === "list" && param.entry !== undefined) || (param.type === "chain" && param.clause !== undefined);
}

function Code({ text }: { text: string }) {
  return (
    <>
      {codePieces(text).map((piece, at) => (piece.code ? <code key={at}>{piece.text}</code> : <span key={at}>{piece.text}</span>))}
    </>
  );
}

// The row's name over an editor that is not one field: a table, chips, a region, a picture list.
function RowName({ label }: { label: string }) {
  return <span className="ui-field-label inspector-path">{label}</span>;
}

function Editor({ row, value, disabled, write }: { row: Row; value: unknown; disabled: boolean; write(v: string): Promise<WriteResult> }) {
  const shared = useInspector();
  const param: Param = row.param;
  const required = param.required === true;
  const label = `${row.path}${required ? "*" : ""}`;
  const [refusal, setRefusal] = useState<string>();
  const onWrite = (text: string) => void write(text);
  let editor;
  if (param.device) {
    editor = (
      <span>
        <RowName label={label} /> {displayText(value ?? param.default) || "not set"}{" "}
        <a href="#camera" title="Set it on the Camera page, with the picture in front of you.">
          set on Camera {"\u2192"}
        </a>
      </span>
    );
  } else if (param.type === "expression") {
    editor = <ExpressionEditor label={label} path={param.path} value={value} disabled={disabled} onWrite={write} />;
  } else if (isTable(param)) {
    const columns = tableColumns(param);
    editor = (
      <>
        <RowName label={label} />
        <RecordTable
        path={param.path}
        columns={columns}
        required={required}
        defaultValue={param.default}
        value={value}
        disabled={disabled}
        onWrite={write}
        />
      </>
    );
  } else if (param.item_type === "field_name" || param.item_type === "variant_id") {
    const held = value ?? param.default;
    const chosen = Array.isArray(held) ? held.map(String) : [];
    const offered =
      param.item_type === "field_name"
        ? [...(param.values ?? catalogueFieldNames(shared.manifest)), ...chosen]
        : [...(param.values ?? shared.variants), ...chosen];
    editor = (
      <>
        <RowName label={label} />
        <Chips chosen={chosen} offered={offered} disabled={disabled} onChange={(names) => onWrite(namesValue(names, required, param.default))} />
      </>
    );
  } else if (param.type === "region") {
    editor = (
      <>
        <RowName label={label} />
        <RegionEditor param={param} value={value} disabled={disabled} onWrite={onWrite} />
      </>
    );
  } else if (param.file_in && !shared.node.unavailable?.[param.path]) {
    editor = (
      <>
        <RowName label={label} />
        <PictureList param={param} value={value} disabled={disabled} onWrite={write} />
      </>
    );
  } else if (param.values) {
    const current = displayText(value);
    const standard = param.default !== undefined ? `${displayText(param.default)} (standard)` : "use the standard value";
    const options = [...(current === "" || !required ? [{ value: "", label: standard }] : []), ...param.values.map((v) => ({ value: v, label: v }))];
    editor = <SelectField label={label} value={current} options={options} disabled={disabled} data-path={param.path} onChange={onWrite} />;
  } else if (param.type === "bool") {
    const setting = { required, defaultValue: param.default, preview: param.preview };
    editor = (
      <Checkbox
        label={label}
        checked={checkBoxChecked(setting, value)}
        disabled={disabled}
        data-path={param.path}
        onChange={(checked) => onWrite(checkBoxValue(setting, checked))}
      />
    );
  } else if (isReference(param)) {
    editor = <ReferenceEditor label={label} param={param} value={value} disabled={disabled} onWrite={onWrite} />;
  } else {
    const registry = param.registry ?? (param.file === "read_dir" ? "dataset" : undefined);
    editor = (
      <>
        <TextRowEditor
          label={label}
          param={param}
          value={value}
          disabled={disabled}
          list={registry ? `registry-${registry}` : undefined}
          onWrite={write}
          onRefused={setRefusal}
        />
        {registry && <RegistryList registry={registry} />}
        {(param.file === "read" || param.file === "read_dir") && (
          <FileTools param={param} value={displayText(value)} disabled={disabled} onChoose={(path) => void write(path)} />
        )}
        {param.registry === "camera" && <CamerasOn />}
      </>
    );
  }
  return (
    <>
      {editor}
      {refusal && <p className="inspector-refusal">{refusal}</p>}
    </>
  );
}

export function SettingRow({ row, docsPage }: { row: Row; docsPage: string }) {
  const shared = useInspector();
  const [open, setOpen] = useState(false);
  const param = row.param;
  const value = paramValue(shared.node.params, row.path);
  const unavailable = shared.node.unavailable?.[row.path];
  const required = param.required === true;
  const disabled = shared.busy.has(row.path) || unavailable !== undefined;
  const write = (text: string) => shared.write(row.path, text, required);
  return (
    <div
      className={`inspector-row${value === undefined ? " inspector-row-default" : ""}${row.leftover ? " inspector-leftover" : ""}${
        isTable(param) ? " inspector-row-table" : ""
      }`}
      data-row={row.path}
    >
      <div className="inspector-editor">
        <Editor row={row} value={value} disabled={disabled} write={write} />
      </div>
      <IconButton
        className="inspector-about"
        label={`About ${row.path}`}
        icon="?"
        title={rowTitle(param.hint, param.guide)}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      />
      {open && (
        <div className="inspector-help">
          {param.hint && <p>{param.hint}</p>}
          {guideParagraphs(param.guide).map((paragraph, at) => (
            <p key={at}>
              <Code text={paragraph} />
            </p>
          ))}
          <a href={docsPage} data-anchor={paramAnchor(row.path)} target="_blank" rel="noreferrer">
            More in the docs
          </a>
        </div>
      )}
      {unavailable !== undefined && (
        <p className="inspector-unavailable">
          {unavailable}{" "}
          {value !== undefined && !required && (
            <Button title="Take this setting out of the file" onClick={() => void shared.write(row.path, "", false)}>
              Remove
            </Button>
          )}
        </p>
      )}
    </div>
  );
}
