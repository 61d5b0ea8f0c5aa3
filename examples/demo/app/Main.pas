unit Main;

{ The main form: the customers on top, the orders of the selected
  customer below, and the totals in the status bar. }

interface

uses
  Windows, Messages, SysUtils, Classes, Graphics, Controls, Forms,
  Dialogs, StdCtrls, Buttons, ExtCtrls, DBCtrls, Grids, DBGrids, DB, DBTables,
  Tools;

type
  TForm1 = class(TForm)
    Panel1: TPanel;
    Label1: TLabel;
    DBGrid1: TDBGrid;
    DBGrid2: TDBGrid;
    Button1: TButton;
    Button2: TBitBtn;
    Table1: TTable;
    Table2: TTable;
    DataSource1: TDataSource;
    DataSource2: TDataSource;
    procedure FormCreate(Sender: TObject);
    procedure Button1Click(Sender: TObject);
    procedure Button2Click(Sender: TObject);
    procedure DataSource1DataChange(Sender: TObject; Field: TField);
  private
    FOrderCount: Integer;
    procedure ShowTotals;
  public
    property OrderCount: Integer read FOrderCount;
  end;

var
  Form1: TForm1;

implementation

{$R *.DFM}

const
  NoOrders = '(no orders)';

type
  TOrderTotals = record
    Count: Integer;
    Amount: Currency;
  end;

procedure TForm1.FormCreate(Sender: TObject);
begin
  Table1.Open;
  Table2.Open;
  FOrderCount := 0;
  Caption := Application.Title;
end;

procedure TForm1.ShowTotals;
var
  Total: Currency;
  Count: Integer;
begin
  Total := 0;
  Count := 0;
  Table2.First;
  while not Table2.EOF do
  begin
    Total := Total + Table2.FieldByName('AMOUNT').AsCurrency;
    Inc(Count);
    Table2.Next;
  end;
  FOrderCount := Count;
  if Count = 0 then
    Label1.Caption := NoOrders
  else
    Label1.Caption := Format('%d orders, %s', [Count, MoneyText(Total)]);
end;

procedure TForm1.Button1Click(Sender: TObject);
begin
  ShowTotals;
end;

procedure TForm1.Button2Click(Sender: TObject);
begin
  Close;
end;

procedure TForm1.DataSource1DataChange(Sender: TObject; Field: TField);
begin
  if Field = nil then { a new record, not a changed field }
    ShowTotals;
end;

end.
