// The component set every page of the editor draws with.
export { Button, IconButton, RowButton, type ButtonTone } from "./Button.tsx";
export { Checkbox, FilePicker, NumberField, Radio, SelectField, TextAreaField, TextField, type SelectOption } from "./Field.tsx";
export { Tabs, type Tab } from "./Tabs.tsx";
export { Table } from "./Table.tsx";
export { Dialog } from "./Dialog.tsx";
export { useModal } from "./modal.ts";
export { Banner, Toast, type Tone } from "./Banner.tsx";
export { Splitter } from "./Splitter.tsx";
export { StatusChip, type ChipStatus } from "./StatusChip.tsx";
