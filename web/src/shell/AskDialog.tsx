// A question over the page: a heading, a sentence and its buttons; Cancel is always last.
import { Button, Dialog } from "../ui/index.ts";

export interface AskChoice {
  label: string;
  act: () => void;
}

export function AskDialog({ title, text, choices, onCancel }: { title: string; text: string; choices: AskChoice[]; onCancel: () => void }) {
  return (
    <Dialog
      title={title}
      onClose={onCancel}
      actions={
        <>
          {choices.map((choice, at) => (
            <Button key={choice.label} tone={at === 0 ? "primary" : "secondary"} onClick={choice.act}>
              {choice.label}
            </Button>
          ))}
          <Button onClick={onCancel}>Cancel</Button>
        </>
      }
    >
      <p>{text}</p>
    </Dialog>
  );
}
