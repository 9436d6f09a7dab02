// The robot's stops: where the robot was and the pixel found there, with "Find" reading the pixel
// from a picture taken at the stop.
import { Button, IconButton, Table, TextField } from "../../ui/index.ts";
import { EMPTY_STOP, stopNumbers, type RobotStop } from "./calibration_form.ts";

interface RobotStopsProps {
  stops: RobotStop[];
  // Each stop's residual after a robot answer, in millimetres (undefined for an incomplete one).
  residuals: (number | undefined)[];
  // Why Find cannot run now, or undefined when it can.
  findBlocker: string | undefined;
  findTitle: string;
  finding: number | undefined;
  onChange: (stops: RobotStop[]) => void;
  onFind: (index: number) => void;
}

const FIELDS: { key: keyof RobotStop; label: string }[] = [
  { key: "robotX", label: "Robot X, mm" },
  { key: "robotY", label: "Robot Y, mm" },
  { key: "pixelX", label: "Pixel X" },
  { key: "pixelY", label: "Pixel Y" },
];

export function RobotStops({ stops, residuals, findBlocker, findTitle, finding, onChange, onFind }: RobotStopsProps) {
  const edit = (index: number, key: keyof RobotStop, value: string) =>
    onChange(stops.map((stop, i) => (i === index ? { ...stop, [key]: value } : stop)));
  return (
    <div className="robot-stops">
      <Table aria-label="Robot stops">
        <thead>
          <tr>
            <th>Stop</th>
            {FIELDS.map((field) => (
              <th key={field.key}>{field.label}</th>
            ))}
            <th>Find</th>
            <th>Residual</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {stops.map((stop, index) => (
            <tr key={index}>
              <td>{index + 1}</td>
              {FIELDS.map((field) => (
                <td key={field.key}>
                  <TextField
                    bare
                    label={`Stop ${index + 1} ${field.label}`}
                    value={stop[field.key]}
                    size={8}
                    inputMode="decimal"
                    onChange={(value) => edit(index, field.key, value)}
                  />
                </td>
              ))}
              <td>
                <Button
                  disabled={findBlocker !== undefined || finding !== undefined}
                  title={findBlocker ?? findTitle}
                  onClick={() => onFind(index)}
                >
                  {finding === index ? "Finding…" : "Find"}
                </Button>
              </td>
              <td>{stopNumbers(stop) && residuals[index] !== undefined ? `${residuals[index]!.toFixed(3)} mm` : ""}</td>
              <td>
                {stops.length > 1 ? (
                  <IconButton label={`Remove stop ${index + 1}`} icon="×" onClick={() => onChange(stops.filter((_, i) => i !== index))} />
                ) : null}
              </td>
            </tr>
          ))}
        </tbody>
      </Table>
      <Button onClick={() => onChange([...stops, EMPTY_STOP])}>
        Add stop
      </Button>
    </div>
  );
}
