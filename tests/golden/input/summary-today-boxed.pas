unit Forms2;

interface

const
  Max = 10; { it's the most }
  Min = 1;

type
  TPoint = record
    X, Y: Integer;
  end;

var
  Form1: TForm1;
  Count: Integer;

implementation

procedure TForm1.FormClose(Sender: TObject; var Action: TCloseAction);
begin
  Action := caFree;
end;

procedure TForm1.Paint(const Rect: TRect);
begin
end;

function Twice(X: Integer): Integer;
begin
  Result := X * 2;
end;

end.
