// A dialog that asks for one or more texts (a name, an address, a folder), each in a labelled
// field, and gives them back trimmed once every one is filled.
import { useState } from "react";
import { Button, Dialog, TextField } from "../ui/index.ts";

export interface AskedField {
  label: string;
  initial?: string;
  placeholder?: string;
}

export interface FieldsDialogProps {
  title: string;
  // What the texts are for, above the fields.
  text?: string;
  fields: readonly AskedField[];
  confirm: string;
  onDone: (values: string[]) => void;
  onCancel: () => void;
}

export function FieldsDialog({ title, text, fields, confirm, onDone, onCancel }: FieldsDialogProps) {
  const [values, setValues] = useState(() => fields.map((field) => field.initial ?? ""));
  const trimmed = values.map((value) => value.trim());
  const complete = trimmed.every((value) => value !== "");
  const submit = () => complete && onDone(trimmed);
  return (
    <Dialog
      title={title}
      onClose={onCancel}
      actions={
        <>
          <Button onClick={onCancel}>Cancel</Button>
          <Button tone="primary" disabled={!complete} onClick={submit}>
            {confirm}
          </Button>
        </>
      }
    >
      {text ? <p className="fields-dialog-text">{text}</p> : null}
      {fields.map((field, at) => (
        <TextField
          key={field.label}
          label={field.label}
          placeholder={field.placeholder}
          value={values[at]!}
          onChange={(value) => setValues(values.map((old, index) => (index === at ? value : old)))}
          onKeyDown={(event) => event.key === "Enter" && submit()}
        />
      ))}
    </Dialog>
  );
}
